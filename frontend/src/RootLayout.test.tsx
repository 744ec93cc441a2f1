import { act, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { PAGE_FAILED } from "./PageBoundary";
import { RootLayout } from "./RootLayout";
import { currentRoute, renderWithProviders } from "./testing/testRender";

// A page that fails to draw, as one did on a record of an unexpected shape.
vi.mock("./files/FileListPage", () => ({
  FileListPage: () => {
    throw new Error("a page that cannot draw");
  },
}));

const user = { id: "K3zqW8pLm2Vn5RtY7uBx", phoneNo: "+15550100" } as never;

beforeEach(() => {
  // React reports the caught error on the console.
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

test("a page that throws leaves the title bar and shows a message in its place until the route changes", async () => {
  renderWithProviders(<RootLayout />, {
    preloadedState: { softuser: { user } },
    routes: ["/nowhere", "/files/abc/list"],
  });
  expect(screen.getByRole("alert")).toHaveTextContent(PAGE_FAILED);
  expect(screen.getByTestId("title-bar")).toBeVisible();
  for (const label of ["close", "user", "back"]) expect(screen.getByRole("button", { name: label })).toBeEnabled();

  // Back to a route that draws: the message goes.
  act(() => window.history.back());
  await waitFor(() => expect(currentRoute()).toBe("/nowhere"));
  await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());

  // The failing page again: the message again.
  act(() => window.history.forward());
  await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent(PAGE_FAILED));
  expect(screen.getByTestId("title-bar")).toBeVisible();
});
