import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { login, logout } from "../app/softuserSlice";
import { NO_USER } from "../records/sessionUser";
import { installBridge, removeBridge } from "../testing/testBridge";
import { currentRoute, renderWithProviders } from "../testing/testRender";
import { TitleBarGate } from "./TitleBarGate";

const user = { id: "K3zqW8pLm2Vn5RtY7uBx", phoneNo: "+15550100" } as never;

/** The bar at `path`, reached from "/", for a signed-in user unless told otherwise. */
function renderBar(path: string, signedIn = true) {
  const { store } = renderWithProviders(<TitleBarGate />, {
    preloadedState: { softuser: { user: signedIn ? user : NO_USER } },
    routes: ["/", path],
  });
  return store;
}

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe("TitleBarGate", () => {
  test("the bar is drawn exactly while the slice holds a signed-in user", () => {
    const store = renderBar("/usr/sign/in", false);
    expect(screen.queryByText("ORVANE")).toBeNull();
    act(() => void store.dispatch(login({ user })));
    expect(screen.getByText("ORVANE")).toBeVisible();
    act(() => void store.dispatch(logout()));
    expect(screen.queryByText("ORVANE")).toBeNull();
  });
});

describe("TitleBar", () => {
  test("left button: menu icon on the home route only, back arrow elsewhere going one step back", async () => {
    renderBar("/files/abc/list");
    const back = screen.getByRole("button", { name: "back" });
    expect(within(back).getByTestId("ArrowBackIcon")).toBeTruthy();
    fireEvent.click(back);
    // A step back in the window's history is taken as a task of its own.
    await waitFor(() => expect(currentRoute()).toBe("/"));
  });

  test("on the home route the left button shows the menu icon and opens the drawer", () => {
    renderBar("/app/0/home");
    const menu = screen.getByRole("button", { name: "menu" });
    expect(within(menu).getByTestId("MenuIcon")).toBeTruthy();
    fireEvent.click(menu);
    expect(screen.getAllByRole("link").map((a) => [a.textContent, a.getAttribute("href")])).toEqual(
      expect.arrayContaining([
        ["Home", "#/app/0/home"],
        ["Sales", "#/invvch/sales/list"],
        ["Purchase", "#/invvch/p/list"],
        ["Stock Items", "#/itm/list/all"],
        ["Ledgers", "#/ledger/0/list"],
        ["Reports", "#/rpt/0/list"],
      ]),
    );
  });

  test("home button links to the home route; user button carries its menu attributes", () => {
    renderBar("/files/abc/list");
    fireEvent.click(screen.getByRole("link", { name: "home" }));
    expect(currentRoute()).toBe("/app/0/home");
    const userButton = screen.getByRole("button", { name: "user" });
    expect(userButton).toHaveAttribute("aria-controls", "menu-appbar");
    expect(userButton).toHaveAttribute("aria-haspopup", "true");
  });

  test("minimise and close send their commands with exactly {label}", () => {
    const invoke = installBridge("main");
    renderBar("/files/abc/list");
    fireEvent.click(screen.getByRole("button", { name: "minimize" }));
    fireEvent.click(screen.getByRole("button", { name: "close" }));
    expect(invoke.mock.calls).toEqual([
      ["plugin:window|minimize", { label: "main" }],
      ["plugin:window|close", { label: "main" }],
    ]);
  });
});

describe("UserMenu", () => {
  test.each([
    [null, "Dark Theme"],
    ["light", "Dark Theme"],
    ["dark", "Light Theme"],
    ["blue", "Light Theme"],
  ])("theme %j: entries Profile, %s, Sign Out", (stored, themeEntry) => {
    if (stored !== null) localStorage.setItem("orvane.theme", stored);
    renderBar("/files/abc/list");
    fireEvent.click(screen.getByRole("button", { name: "user" }));
    const menu = screen.getByRole("menu");
    expect(menu.closest("#menu-appbar")).not.toBeNull();
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((e) => [e.tagName, e.textContent]),
    ).toEqual([
      ["A", "Profile"],
      ["A", themeEntry],
      ["A", "Sign Out"],
    ]);
  });

  test.each(["Profile", "Sign Out"])("%s closes the menu and goes to the sign-out page", async (entry) => {
    renderBar("/files/abc/list");
    fireEvent.click(screen.getByRole("button", { name: "user" }));
    fireEvent.click(screen.getByRole("menuitem", { name: entry }));
    expect(currentRoute()).toBe("/usr/sign/out");
    await vi.waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
  });
});
