// Development only: gives a page served by the dev server what the shell gives it at
// document start, i.e. the frozen settings global (from the JSON file named by the
// environment variable ORVANE_SETTINGS) and, when no shell is around, a stand-in
// bridge that answers the window commands with null. Production builds never contain it.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { HtmlTagDescriptor, Plugin } from "vite";

// The script that defines the frozen settings global, the one the shell hands every page.
const settingsScriptFile = resolve(dirname(fileURLToPath(import.meta.url)), "../../src/lib/settings_script.js");

/** A classic script that defines the frozen settings global from `settingsJson`. */
export function settingsScript(settingsJson: string): string {
  const settings: unknown = JSON.parse(settingsJson);
  if (settings === null || typeof settings !== "object" || Array.isArray(settings)) {
    throw new Error("the settings file must hold one JSON object");
  }
  // "<" (only ever inside a JSON string) escaped, so the text can never close the script element.
  const json = JSON.stringify(settings).replace(/</g, "\\u003c");
  return readFileSync(settingsScriptFile, "utf8").replace("__SETTINGS_JSON__", () => json);
}

const bridgeStandIn = [
  "if (!window.__SKIFF_INTERNALS__) {",
  "  const label = 'main';",
  "  window.__SKIFF_INTERNALS__ = Object.freeze({",
  "    invoke: (cmd) => cmd.startsWith('plugin:window|') ? Promise.resolve(null) : Promise.reject(cmd + ' is not available in the dev server'),",
  "    metadata: Object.freeze({ currentWindow: Object.freeze({ label }), currentWebview: Object.freeze({ label }) }),",
  "  });",
  "}",
].join("\n");

export function orvaneDevSettings(): Plugin {
  let warned = false;
  return {
    name: "orvane-dev-settings",
    apply: "serve",
    transformIndexHtml: {
      order: "pre",
      handler(_html, context) {
        const tags: HtmlTagDescriptor[] = [];
        const file = process.env.ORVANE_SETTINGS;
        if (file) {
          // Read on every page request so that edits to the file apply on reload.
          tags.push({ tag: "script", children: settingsScript(readFileSync(file, "utf8")), injectTo: "head-prepend" });
        } else if (!warned) {
          warned = true;
          context.server?.config.logger.warn("ORVANE_SETTINGS is not set: the page starts without service settings");
        }
        tags.push({ tag: "script", children: bridgeStandIn, injectTo: "head-prepend" });
        return tags;
      },
    },
  };
}
