// Lint for every script of the repository: the page (frontend/), the local service stack
// (services/), the end-to-end tests (tests/e2e), the benchmarks (bench/), the four scripts
// the shell injects into every page (skiff/core/bridge.js, src/lib/settings_script.js,
// skiff/plugins/opener_link.js, skiff/platform/gtk/drag_region.js) with the bridge's test,
// and this file. Formatting is Prettier's business, so no rule
// here is about layout.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig, globalIgnores } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  globalIgnores(["**/node_modules/", "**/dist/", "build*/", "tests/e2e/artifacts/"]),
  // Everything else at the top of the tree has owners and tools of its own.
  globalIgnores([
    "*",
    "!eslint.config.mjs",
    "!frontend/",
    "!services/",
    "!tests/",
    "tests/*",
    "!tests/e2e/",
    "!bench/",
    "!skiff/",
    "skiff/*",
    "!skiff/core/",
    "!skiff/plugins/",
    "!skiff/platform/",
    "!skiff/tests/",
    "!src/",
    "src/*",
    "!src/lib/",
  ]),
  js.configs.recommended,
  {
    // Node programs: the local services, their tests and tools, the end-to-end harness,
    // the benchmarks, the page bridge's test and this file.
    files: ["eslint.config.mjs", "services/**/*.mjs", "tests/e2e/**/*.mjs", "bench/**/*.mjs", "skiff/tests/**/*.mjs"],
    languageOptions: { globals: globals.node },
  },
  {
    // Classic scripts the shell injects into every page at document start (the dev server
    // puts the settings script in the page too). Each is one function expression run at
    // once; in the first two the shell (and the dev server) writes a value in place of
    // their placeholder, the opener's link-click script and the window-move script are
    // injected as they are written.
    files: [
      "skiff/core/bridge.js",
      "src/lib/settings_script.js",
      "skiff/plugins/opener_link.js",
      "skiff/platform/gtk/drag_region.js",
    ],
    languageOptions: { sourceType: "script", globals: globals.browser },
  },
  {
    files: ["skiff/core/bridge.js"],
    languageOptions: { globals: { __SKIFF_INVOKE_KEY__: "readonly" } },
  },
  {
    files: ["src/lib/settings_script.js"],
    languageOptions: { globals: { __SETTINGS_JSON__: "readonly" } },
  },
  {
    files: ["frontend/**/*.{ts,tsx}"],
    extends: [tseslint.configs.recommendedTypeChecked, reactHooks.configs.flat.recommended],
    languageOptions: {
      globals: globals.browser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      // A rejection reason caught elsewhere is passed on as it came (the uploader's blocks).
      "@typescript-eslint/prefer-promise-reject-errors": ["error", { allowThrowingUnknown: true }],
      // `const { id: _ignored, ...copy } = data` is how a field is left out of a copy.
      "@typescript-eslint/no-unused-vars": ["error", { ignoreRestSiblings: true }],
      // Off: an async function without await is how code here meets a promise-returning
      // contract (`checkApplication`, the uploader's `wait`, route handlers); the promises
      // themselves are checked by no-floating-promises and no-misused-promises.
      "@typescript-eslint/require-await": "off",
    },
  },
  {
    files: ["frontend/**/*.test.{ts,tsx}"],
    rules: {
      // Off in tests: vitest's asymmetric matchers (expect.any, expect.objectContaining, ...)
      // are typed `any` so that they fit any field of an expected object.
      "@typescript-eslint/no-unsafe-assignment": "off",
    },
  },
);
