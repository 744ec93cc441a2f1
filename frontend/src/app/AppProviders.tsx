import { ThemeProvider, type Theme } from "@mui/material/styles";
import type { ReactNode } from "react";
import { Provider } from "react-redux";
import { HashRouter } from "react-router";
import type { AppStore } from "./store";

export interface AppProvidersProps {
  store: AppStore;
  theme: Theme;
  children: ReactNode;
}

/** What every page component draws inside: the store, the hash router and the theme. */
export function AppProviders({ store, theme, children }: AppProvidersProps) {
  return (
    <Provider store={store}>
      {/* A route change renders in one go: no page suspends, and a time-sliced render
          lets the engine draw frames of the page being left in between. */}
      <HashRouter useTransitions={false}>
        <ThemeProvider theme={theme}>{children}</ThemeProvider>
      </HashRouter>
    </Provider>
  );
}
