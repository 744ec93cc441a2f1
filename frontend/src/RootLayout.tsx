import Box from "@mui/material/Box";
import { AppRoutes } from "./AppRoutes";
import { PageBoundary } from "./PageBoundary";
import { TitleBarGate } from "./titlebar/TitleBarGate";

/**
 * The window's layout: a 48 px box for the title bar above the current page. A page that
 * fails to draw leaves the title bar (and so close and sign-out) in place.
 */
export function RootLayout() {
  return (
    <Box sx={{ display: "flex", flexDirection: "column", width: "100%", height: "100dvh", overflow: "hidden" }}>
      <Box sx={{ height: 48, flexShrink: 0 }}>
        <TitleBarGate />
      </Box>
      <Box
        component="main"
        sx={{ width: "100%", display: "flex", flexDirection: "column", flex: "1 1 500px", minHeight: 0 }}
      >
        <PageBoundary>
          <AppRoutes />
        </PageBoundary>
      </Box>
    </Box>
  );
}
