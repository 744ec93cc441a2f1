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
    // Non-ASCII characters in the script are written as escapes: the engine keeps a
    // script that is pure ASCII as 8-bit text, which it reads and parses faster.
    rolldownOptions: { output: { charset: "ascii" } },
  },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          environment: "jsdom",
          include: ["src/**/*.test.{ts,tsx}", "tooling/**/*.test.ts"],
          setupFiles: ["src/testing/testSetup.ts"],
        },
      },
      {
        // Against the real local services (document store emulator, Azurite, messaging sink).
        extends: true,
        test: {
          name: "peers",
          environment: "jsdom",
          include: ["tests/peers/**/*.test.ts"],
          setupFiles: ["src/testing/testSetup.ts"],
          globalSetup: ["tests/peers/globalSetup.ts"],
          testTimeout: 120_000,
          hookTimeout: 120_000,
          fileParallelism: false,
        },
      },
      {
        test: {
          name: "page",
          environment: "node",
          include: ["tests/page/**/*.test.ts"],
          globalSetup: ["tests/peers/globalSetup.ts"],
          testTimeout: 60_000,
          hookTimeout: 60_000,
          fileParallelism: false,
        },
      },
    ],
  },
});
