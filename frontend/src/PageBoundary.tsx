import Alert from "@mui/material/Alert";
import Box from "@mui/material/Box";
import { Component, type ReactNode } from "react";
import { useLocation } from "react-router";

/** Shown in place of a page that failed to draw. */
export const PAGE_FAILED = "This page could not be shown.";

interface CatcherProps {
  /** Changes with every move of the route; a change draws the page afresh. */
  routeKey: string;
  children: ReactNode;
}

interface CatcherState {
  failed: boolean;
  routeKey: string;
}

class PageCatcher extends Component<CatcherProps, CatcherState> {
  override state: CatcherState = { failed: false, routeKey: this.props.routeKey };

  static getDerivedStateFromError(): Partial<CatcherState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: CatcherProps, state: CatcherState): Partial<CatcherState> | null {
    return props.routeKey === state.routeKey ? null : { failed: false, routeKey: props.routeKey };
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <Box data-page="failed" sx={{ p: 2 }}>
        <Alert severity="error">{PAGE_FAILED}</Alert>
      </Box>
    );
  }
}

/**
 * Keeps a page that throws while drawing from taking the whole window with it: the page's
 * place shows a short message instead (React writes the error to the console), and the
 * next route is drawn as usual.
 */
export function PageBoundary({ children }: { children: ReactNode }) {
  const { pathname, search, key } = useLocation();
  // Entries the router did not make itself (a typed hash, the first page) all have the key
  // "default", so the address counts too.
  return <PageCatcher routeKey={`${pathname}${search} ${key}`}>{children}</PageCatcher>;
}
