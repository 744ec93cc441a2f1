import { createTheme, type Components, type Theme } from "@mui/material/styles";
import { AppConstants } from "../storage/appConstants";

export type ThemeMode = "light" | "dark";

const outline = ".MuiOutlinedInput-notchedOutline";

/** Default properties and style overrides shared by both themes. */
export const componentDefaults: Components<Omit<Theme, "components">> = {
  MuiTextField: {
    defaultProps: {
      fullWidth: true,
      size: "small",
      slotProps: {
        inputLabel: { shrink: true },
        htmlInput: { autoComplete: "off" },
      },
    },
    styleOverrides: {
      root: {
        "& .MuiOutlinedInput-root": { borderRadius: "0px" },
      },
    },
  },
  MuiInputBase: {
    defaultProps: {
      inputProps: { "aria-autocomplete": "none" },
      autoComplete: "nope",
    },
    styleOverrides: {
      root: {
        "&.MuiOutlinedInput-root": {
          borderRadius: "0px",
          [`& ${outline}`]: { borderWidth: "1px !important", borderColor: "rgba(0, 0, 0, 0.23) !important" },
          [`&:hover ${outline}`]: { borderWidth: "1px !important", borderColor: "rgba(0, 0, 0, 0.35) !important" },
          [`&.Mui-focused ${outline}`]: { borderWidth: "1px !important", borderColor: "rgba(0, 0, 0, 0.5) !important" },
          [`&.Mui-error ${outline}`]: { borderWidth: "1px !important", borderColor: "red !important" },
          [`&.Mui-disabled ${outline}`]: {
            borderWidth: "1px !important",
            borderColor: "rgba(0, 0, 0, 0.08) !important",
          },
        },
      },
    },
  },
  MuiButton: {
    defaultProps: {
      disableElevation: true,
      disableRipple: true,
      disableFocusRipple: true,
      disableTouchRipple: true,
      variant: "contained",
      size: "small",
    },
  },
  MuiCard: {
    defaultProps: { variant: "outlined" },
    styleOverrides: { root: { background: "transparent" } },
  },
  MuiCardContent: {
    styleOverrides: { root: { background: "transparent" } },
  },
  MuiCardHeader: {
    styleOverrides: {
      root: { padding: "8px 16px" },
      title: { padding: "4px" },
      action: { padding: "4px" },
    },
  },
};

export const lightTheme: Theme = createTheme({
  palette: { mode: "light", primary: { main: "#006565" } },
  components: componentDefaults,
});

export const darkTheme: Theme = createTheme({
  palette: { mode: "dark", primary: { main: "#ffffff" } },
  components: componentDefaults,
});

/** The stored theme text as the title bar reads it: "light" when nothing (or "") is stored. */
export function currentThemeMode(): string {
  const stored = localStorage.getItem(AppConstants.APP_THEME);
  return stored === null || stored === "" ? "light" : stored;
}

/** The theme of this page load: light for nothing stored, "" or "light"; dark for anything else. */
export function pickTheme(): Theme {
  return currentThemeMode() === "light" ? lightTheme : darkTheme;
}

/** The mode the theme entry of the user menu switches to. */
export function nextThemeMode(current: string = currentThemeMode()): ThemeMode {
  return current === "light" ? "dark" : "light";
}

/** Stores the other mode as plain text and reloads the page at the route it shows. */
export function toggleTheme(
  closeMenu: () => void = () => {},
  reload: () => void = () => window.location.reload(),
): void {
  const mode = nextThemeMode();
  closeMenu();
  localStorage.setItem(AppConstants.APP_THEME, mode);
  reload();
}
