// Writes services/defaults.json: the settings the app uses when no settings
// file exists, i.e. the local stack on its default ports. The output is
// deterministic (fixed ports, fixed token dates, the emulator's published
// development key), so `--check` can tell whether the file is current.
//
//   node services/scripts/make-defaults.mjs [--check]

import fs from "node:fs";
import { DEFAULTS_FILE, defaultSettings } from "../settings.mjs";

const text = `${JSON.stringify(defaultSettings(), null, 2)}\n`;
if (process.argv.includes("--check")) {
  const current = fs.existsSync(DEFAULTS_FILE) ? fs.readFileSync(DEFAULTS_FILE, "utf8") : "";
  if (current !== text) {
    process.stderr.write(`${DEFAULTS_FILE} is out of date; run: node services/scripts/make-defaults.mjs\n`);
    process.exit(1);
  }
  process.stdout.write(`${DEFAULTS_FILE} is current\n`);
} else {
  fs.writeFileSync(DEFAULTS_FILE, text);
  process.stdout.write(`wrote ${DEFAULTS_FILE}\n`);
}
