import CssBaseline from "@mui/material/CssBaseline";
import { useState } from "react";
import { ensureCloudClient } from "./cloud/cloudClient";
import { RootLayout } from "./RootLayout";

function startCloudClient(): void {
  try {
    ensureCloudClient();
  } catch (error) {
    // Only the reason is written, never the settings themselves.
    console.error({ cloudClient: error instanceof Error ? error.message : String(error) });
  }
}

/** The page's outermost component: the cloud client (once per page load), baseline styles, layout. */
export function App() {
  useState(startCloudClient);
  return (
    <>
      <CssBaseline />
      <RootLayout />
    </>
  );
}
