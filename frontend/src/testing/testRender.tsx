// Renders a component for a test inside the page's providers, with a store of its own.
import type { Theme } from "@mui/material/styles";
import { render, type RenderOptions } from "@testing-library/react";
import type { ReactElement } from "react";
import { AppProviders } from "../app/AppProviders";
import { makeStore, type AppStore, type RootState } from "../app/store";
import { lightTheme } from "../theme/themes";

export interface ProvidersOptions extends Omit<RenderOptions, "queries" | "wrapper"> {
  /** The store's starting state; slices left out start from local storage, as on a page load. */
  preloadedState?: Partial<RootState>;
  /** A store built by the test; made from `preloadedState` when absent. */
  store?: AppStore;
  /** The window's history as hash routes, the last one current; ["/"] when absent. */
  routes?: string[];
  theme?: Theme;
}

/** `render` inside the store, the hash router and the theme; gives the store with the result. */
export function renderWithProviders(ui: ReactElement, options: ProvidersOptions = {}) {
  const { preloadedState, store = makeStore(preloadedState), routes = ["/"], theme = lightTheme, ...rest } = options;
  routes.forEach((route, i) => {
    if (i === 0) window.history.replaceState(null, "", `#${route}`);
    else window.history.pushState(null, "", `#${route}`);
  });
  const result = render(
    <AppProviders store={store} theme={theme}>
      {ui}
    </AppProviders>,
    rest,
  );
  return { store, ...result };
}

/** The current hash route, as the router reads it. */
export function currentRoute(): string {
  return window.location.hash.replace(/^#/, "");
}
