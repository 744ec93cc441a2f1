// Lint for the JavaScript and TypeScript of the page (frontend/), the local service
// stack (services/) and the end-to-end tests (tests/e2e). Formatting is Prettier's
// business, so no rule here is about layout.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig, globalIgnores } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  globalIgnores(["**/node_modules/", "**/dist/", "build*/", "tests/e2e/artifacts/"]),
  // Everything else at the top of the tree has owners and tools of its own.
  globalIgnores(["*", "!frontend/", "!services/", "!tests/", "tests/*", "!tests/e2e/"]),
  js.configs.recommended,
  {
    // Node programs: the local services, their tests and tools, the end-to-end harness.
    files: ["services/**/*.mjs", "tests/e2e/**/*.mjs"],
    languageOptions: { globals: globals.node },
  },
  {
    files: ["frontend/**/*.{ts,tsx}"],
    extends: [tseslint.configs.recommendedTypeChecked, reactHooks.configs.flat.recommended],
    languageOptions: {
      globals: globals.browser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
  },
);
