import { act, screen } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { afterEach, describe, expect, test, vi } from "vitest";
import { installBridge, refusal, removeBridge } from "../testing/testBridge";
import { currentRoute, renderWithProviders } from "../testing/testRender";
import { StartPage } from "./StartPage";

function renderStart() {
  renderWithProviders(
    <Routes>
      <Route path="/" element={<StartPage />} />
      <Route path="*" element={null} />
    </Routes>,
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
    expect(currentRoute()).toBe("/");
    await act(async () => answer(null));
    expect(currentRoute()).toBe("/usr/sign/in");
  });

  test("a refused centre command leaves the page where it is", async () => {
    installBridge("main", () => refusal("Command plugin:window|center not allowed by ACL"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    renderStart();
    await vi.waitFor(() => expect(warn).toHaveBeenCalled());
    expect(currentRoute()).toBe("/");
  });
});
