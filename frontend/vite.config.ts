/// <reference types="vitest/config" />
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";
import { orvaneDevSettings } from "./tooling/devSettings.ts";

export default defineConfig({
  plugins: [react(), orvaneDevSettings()],
  // Only the two root images are copied from public/.
  publicDir: "public",
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    // The one style rule is written already minified; the minifier would reorder it.
    cssMinify: false,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          environment: "jsdom",
          include: ["src/**/*.test.{ts,tsx}", "tooling/**/*.test.ts"],
          setupFiles: ["src/testSetup.ts"],
        },
      },
      {
        test: {
          name: "dist",
          environment: "node",
          include: ["tests/**/*.test.ts"],
          testTimeout: 60_000,
          hookTimeout: 60_000,
          fileParallelism: false,
        },
      },
    ],
  },
});
