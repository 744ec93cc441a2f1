import { act, render, screen } from "@testing-library/react";
import { Provider } from "react-redux";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, describe, expect, test, vi } from "vitest";
import { installBridge, refusal, removeBridge } from "../testBridge";
import { createAppStore } from "./appStore";
import { StartPage } from "./StartPage";

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function renderStart() {
  render(
    <Provider store={createAppStore()}>
      <MemoryRouter>
        <Routes>
          <Route path="/" element={<StartPage />} />
          <Route path="*" element={null} />
        </Routes>
        <Where />
      </MemoryRouter>
    </Provider>,
  );
}

afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe("StartPage", () => {
  test("centres the window and only then decides where to go", async () => {
    let answer: (value: unknown) => void = () => {};
    const invoke = installBridge("main", () => new Promise((resolve) => (answer = resolve)));
    renderStart();
    expect(invoke.mock.calls).toEqual([["plugin:window|center", { label: "main" }]]);
    expect(screen.getByRole("progressbar")).toBeVisible();
    await act(async () => {
      await Promise.resolve();
    });
    expect(screen.getByTestId("where").textContent).toBe("/");
    await act(async () => answer(null));
    expect(screen.getByTestId("where").textContent).toBe("/usr/sign/in");
  });

  test("a refused centre command leaves the page where it is", async () => {
    installBridge("main", () => refusal("Command plugin:window|center not allowed by ACL"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    renderStart();
    await vi.waitFor(() => expect(warn).toHaveBeenCalled());
    expect(screen.getByTestId("where").textContent).toBe("/");
  });
});
