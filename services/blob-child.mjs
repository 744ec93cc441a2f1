// Azurite's blob service as the child of the process that starts it (blob.mjs),
// ending with that process however it ends, so that no orphaned emulator keeps the
// ports and the data folder after its parent was killed outright.
//
//   setpriv --pdeathsig TERM -- node blob-child.mjs PARENT_PID [azurite-blob arguments]
//
// The kernel sends SIGTERM when the parent dies (setpriv's parent-death signal, kept
// across the exec into node). The service shuts down on SIGTERM as Azurite does (its
// metadata saved); this file adds a hard exit when that takes longer than a few
// seconds. A check of the parent's pid, at start and once a second, covers a parent
// that died before the parent-death signal was set, and systems without setpriv.

import { createRequire } from "node:module";
import path from "node:path";

const HARD_EXIT_MS = 5000;
const PARENT_CHECK_MS = 1000;

const parent = Number(process.argv[2]);
if (!Number.isInteger(parent) || parent <= 0) {
  process.stderr.write("usage: node blob-child.mjs PARENT_PID [azurite-blob arguments]\n");
  process.exit(2);
}
const orphaned = () => process.ppid !== parent;
if (orphaned()) process.exit(1);

// Azurite's own SIGTERM handler closes the service; this one bounds how long that may
// take, and ends a service that has not installed its handler yet at once.
process.on("SIGTERM", function bound() {
  if (process.listeners("SIGTERM").every((l) => l === bound)) process.exit(1);
  setTimeout(() => process.exit(1), HARD_EXIT_MS).unref();
});
const watch = setInterval(() => {
  if (!orphaned()) return;
  clearInterval(watch);
  process.kill(process.pid, "SIGTERM");
}, PARENT_CHECK_MS).unref();

const require = createRequire(import.meta.url);
const pkg = require.resolve("azurite/package.json");
const main = path.join(path.dirname(pkg), require(pkg).bin["azurite-blob"]);
process.argv = [process.argv[0], main, ...process.argv.slice(3)];
require(main);
