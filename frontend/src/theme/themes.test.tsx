import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import OutlinedInput from "@mui/material/OutlinedInput";
import TextField from "@mui/material/TextField";
import { fireEvent, screen } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { renderWithProviders } from "../testing/testRender";
import { darkTheme, lightTheme, pickTheme, toggleTheme } from "./themes";

describe("pickTheme", () => {
  test.each([
    [null, lightTheme],
    ["", lightTheme],
    ["light", lightTheme],
    ["dark", darkTheme],
    ["Light", darkTheme],
    ["blue", darkTheme],
  ])("stored %j", (stored, expected) => {
    if (stored !== null) localStorage.setItem("orvane.theme", stored);
    expect(pickTheme()).toBe(expected);
  });

  test("palettes", () => {
    expect([lightTheme.palette.mode, lightTheme.palette.primary.main]).toEqual(["light", "#006565"]);
    expect([darkTheme.palette.mode, darkTheme.palette.primary.main]).toEqual(["dark", "#ffffff"]);
  });
});

describe("toggleTheme", () => {
  test.each([
    [null, "dark"],
    ["light", "dark"],
    ["dark", "light"],
    ["blue", "light"],
  ])("from %j stores %j as plain text after closing the menu, then reloads", (stored, next) => {
    if (stored !== null) localStorage.setItem("orvane.theme", stored);
    const order: string[] = [];
    toggleTheme(
      () => order.push(`close (theme ${localStorage.getItem("orvane.theme")})`),
      () => order.push(`reload (theme ${localStorage.getItem("orvane.theme")})`),
    );
    expect(order).toEqual([`close (theme ${stored})`, `reload (theme ${next})`]);
  });
});

describe("component defaults", () => {
  test.each([
    ["light", lightTheme],
    ["dark", darkTheme],
  ])("%s theme: text fields, inputs, buttons and cards", (_name, theme) => {
    const { container } = renderWithProviders(
      <>
        <TextField label="Phone No" />
        <OutlinedInput data-testid="bare" />
        <Button>save</Button>
        <Card data-testid="card" />
      </>,
      { theme },
    );
    const field = screen.getByLabelText("Phone No");
    expect(field).toHaveAttribute("autocomplete", "off");
    expect(container.querySelector("label")).toHaveAttribute("data-shrink", "true");
    expect(container.querySelector(".MuiTextField-root")).toHaveClass("MuiFormControl-fullWidth");
    expect(container.querySelector(".MuiTextField-root .MuiInputBase-root")).toHaveClass("MuiInputBase-sizeSmall");

    const bare = screen.getByTestId("bare").querySelector("input");
    expect(bare).toHaveAttribute("autocomplete", "nope");
    expect(bare).toHaveAttribute("aria-autocomplete", "none");

    const button = screen.getByRole("button", { name: "save" });
    expect(button).toHaveClass("MuiButton-contained", "MuiButton-sizeSmall", "MuiButton-disableElevation");
    fireEvent.mouseDown(button);
    fireEvent.focus(button);
    expect(button.querySelector(".MuiTouchRipple-root")).toBeNull();

    expect(screen.getByTestId("card")).toHaveClass("MuiPaper-outlined");
    expect(getComputedStyle(screen.getByTestId("card")).backgroundColor).toMatch(/^(transparent|rgba\(0, 0, 0, 0\))$/);
  });

  test("the outline style overrides are in the generated styles", () => {
    renderWithProviders(<TextField label="x" />, { theme: lightTheme });
    const css = [...document.querySelectorAll("style")].map((s) => s.textContent).join("\n");
    for (const colour of ["rgba(0, 0, 0, 0.23)", "rgba(0, 0, 0, 0.35)", "rgba(0, 0, 0, 0.5)", "rgba(0, 0, 0, 0.08)"]) {
      expect(css).toContain(`border-color:${colour}!important`);
    }
    expect(css).toContain("border-color:red!important");
    expect(css).toContain("border-radius:0px");
  });
});
