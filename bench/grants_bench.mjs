// Reading a file record with many grants, as the file list reads every record it shows, and
// merging a share into it: a record of 100,000 grant ids without names (about 900 kB, inside
// the store's 1 MiB document limit) must not hold up the page. The share page's data is timed
// as the page computes it: before drawing, the record read and the labels of the access chips
// it draws (the rows in view and their spare rows); on SHARE, the new access lists and their
// merge into the stored record. Runs the page's own modules (loaded through the front-end's
// Vite) under Node.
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
  const { drawnChipRows, grantAccess } = await vite.ssrLoadModule("/src/share/shareLists.ts");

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
  // The share page's file card before it draws: the record read, and the chips of the rows
  // in view at the top.
  const shown = median(() => drawnChipRows(readFile(stored, "FileRecordId00000001").accessNames, 0));
  const chips = drawnChipRows(record.accessNames, 0).reduce((sum, row) => sum + row.chips.length, 0);
  const person = { id: "NewPerson00000000001", contactName: "", phoneNo: "+15550100" };
  // SHARE: the page's new lists, then the store's merge of them into the stored record.
  const share = median(() => mergeGrants(stored, grantAccess(record, person)));

  let met = true;
  for (const [what, ms] of [
    ["the file list's read of the record", read],
    ["a share merged into the record", merge],
    [`the share page's file card before drawing (read, ${chips} chip labels)`, shown],
    ["the share page's SHARE (new lists, merged into the record)", share],
  ]) {
    const ok = ms < TARGET_MS;
    met &&= ok;
    console.log(`${what}: ${ms.toFixed(1)} ms median of ${runs} (target < ${TARGET_MS} ms): ${ok ? "met" : "NOT MET"}`);
  }
  process.exitCode = met ? 0 : 1;
} finally {
  await vite.close();
}
