// Reading a file record with many grants, as the file list reads every record it shows, and
// merging a share into it: a record of 100,000 grant ids without names (about 900 kB, inside
// the store's 1 MiB document limit) must not hold up the page. Runs the page's own readers
// (loaded through the front-end's Vite) under Node.
//
//   node bench/grants_bench.mjs [runs]      (default: 15 runs; target: median well under 100 ms)
import path from "node:path";
import { performance } from "node:perf_hooks";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const TARGET_MS = 100;
const GRANTS = 100_000;
const runs = Number(process.argv[2] ?? 15);

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, "..", "frontend");
const { createServer } = createRequire(path.join(frontend, "package.json"))("vite");

const vite = await createServer({
  root: frontend,
  configFile: false,
  appType: "custom",
  logLevel: "error",
  server: { middlewareMode: true, hmr: false, ws: false },
});
try {
  const { readFile } = await vite.ssrLoadModule("/src/records/recordReaders.ts");
  const { mergeGrants } = await vite.ssrLoadModule("/src/records/recordStore.ts");

  // Short ids, so that the record stays inside the store's limit; no names, as another client
  // may write them.
  const ids = Array.from({ length: GRANTS }, (_, i) => String(i).padStart(8, "0"));
  const stored = {
    fileName: "report.pdf",
    displayName: "Report.pdf",
    fileSize: 1,
    isFile: "Y",
    location: "owner",
    pid: "owner",
    access: ids,
    accessNames: [],
    updateOn: 1,
    fileLink: "",
    isActive: "Y",
  };
  // The store's size of a text is its UTF-8 length plus one.
  const size = ids.reduce((sum, id) => sum + id.length + 1, 0);
  console.log(`record: ${GRANTS} grant ids without names, about ${Math.round(size / 1000)} kB in the store`);

  const median = (f) => {
    const times = [];
    for (let i = 0; i < runs; i += 1) {
      const start = performance.now();
      f();
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)];
  };
  const read = median(() => readFile(stored, "FileRecordId00000001"));
  const record = readFile(stored, "FileRecordId00000001");
  const given = {
    access: [...record.access, "NewPerson00000000001"],
    accessNames: [...record.accessNames, { id: "NewPerson00000000001", uname: "", phone: "+15550100" }],
  };
  const merge = median(() => mergeGrants(stored, given));

  let met = true;
  for (const [what, ms] of [
    ["the file list's read of the record", read],
    ["a share merged into the record", merge],
  ]) {
    const ok = ms < TARGET_MS;
    met &&= ok;
    console.log(`${what}: ${ms.toFixed(1)} ms median of ${runs} (target < ${TARGET_MS} ms): ${ok ? "met" : "NOT MET"}`);
  }
  process.exitCode = met ? 0 : 1;
} finally {
  await vite.close();
}
