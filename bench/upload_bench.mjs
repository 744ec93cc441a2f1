// The page's blob uploader in a real engine (Debian's Chromium through playwright-core)
// against a local Azurite, in one run:
//
//   1. throughput of uploadBlob for a 64 MiB file beside one raw Put Blob of the same
//      file to the same service from the same page, alternating, several runs each
//      (target: the uploader at least 0.7x the raw request);
//   2. the page's memory while it uploads a 1 GiB file, sampled from /proc every 100 ms
//      (renderer processes' resident set, and the script heap), beside the same
//      figures during the 64 MiB upload: it must not grow with the file.
//
// Files are picked from disk through a file input, as a user picks them, so their bytes
// are read from disk as each request is sent. A third line sends the same blocks straight
// from Node: Azurite computes a CRC64 of every staged block in script, which bounds any
// client of the block protocol well below a single Put Blob here.
//
//   node bench/upload_bench.mjs [runs] [big MiB]      (defaults: 5 runs, 1024 MiB)
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startBlob } from "../services/blob.mjs";
import { processTree } from "./processes.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, "..", "frontend");
const requireFrontend = createRequire(path.join(frontend, "package.json"));
const ts = requireFrontend("typescript");
const { chromium } = requireFrontend("playwright-core");

const runs = Number(process.argv[2] ?? 5);
const bigMiB = Number(process.argv[3] ?? 1024);
const MIB = 1_048_576;

const work = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-upload-bench-"));

function writeFile(name, mib) {
  const file = path.join(work, name);
  const fd = fs.openSync(file, "w");
  const chunk = Buffer.alloc(MIB);
  for (let i = 0; i < mib; i += 1) {
    for (let j = 0; j < MIB; j += 4) chunk.writeUInt32LE(Math.imul(i * MIB + j, 2654435761) >>> 0, j);
    fs.writeSync(fd, chunk);
  }
  fs.closeSync(fd);
  return file;
}

// Serves the bench page and the page's own modules, compiled from TypeScript as requested.
function startServer() {
  const page = `<!doctype html><meta charset="utf-8"><title>upload bench</title>
<input type="file" id="pick">
<script type="module">
  import { uploadBlob } from "/src/blob/blobUploader.ts";
  const settings = () => window.__ORVANE_SETTINGS__.blob;
  const picked = () => document.getElementById("pick").files[0];
  window.runUploader = async (name) => {
    const t0 = performance.now();
    let reports = 0;
    await uploadBlob(name, picked(), () => { reports += 1; });
    return { ms: performance.now() - t0, reports };
  };
  window.runRaw = async (name) => {
    const { endpoint, containerName, sasToken } = settings();
    const t0 = performance.now();
    const res = await fetch(endpoint + "/" + containerName + "/" + name + "?" + sasToken, {
      method: "PUT",
      headers: { "x-ms-version": "2025-07-05", "x-ms-blob-type": "BlockBlob", "Content-Type": "application/octet-stream" },
      body: picked(),
      credentials: "omit",
    });
    await res.arrayBuffer();
    if (!res.ok) throw new Error("raw PUT refused with " + res.status);
    return { ms: performance.now() - t0 };
  };
</script>`;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname === "/") {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(page);
      return;
    }
    let file = path.join(frontend, path.normalize(url.pathname));
    if (!file.startsWith(path.join(frontend, "src")) || !/\.tsx?$|^[^.]*$/.test(path.basename(file))) {
      res.writeHead(404).end();
      return;
    }
    if (!file.endsWith(".ts")) file += ".ts";
    if (!fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const out = ts.transpileModule(fs.readFileSync(file, "utf8"), {
      compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext, verbatimModuleSyntax: true },
    }).outputText;
    res.writeHead(200, { "content-type": "text/javascript; charset=utf-8" }).end(out);
  });
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () => ok({ server, base: `http://127.0.0.1:${server.address().port}` })),
  );
}

// Resident memory (MiB) of the engine's renderer processes and of all its processes (the
// engine runs as a child of this process, beside the blob service).
function engineMemory() {
  let renderer = 0;
  let total = 0;
  for (const pid of processTree(process.pid)) {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!cmdline.includes("chromium")) continue;
      const rss = Number(/^VmRSS:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0) / 1024;
      total += rss;
      if (cmdline.includes("--type=renderer")) renderer += rss;
    } catch {
      // gone meanwhile
    }
  }
  return { renderer, total };
}

// Peak memory while `action` runs, sampled every 100 ms.
async function peakDuring(cdp, action) {
  const peak = { renderer: 0, total: 0, heap: 0 };
  const sample = async () => {
    const m = engineMemory();
    peak.renderer = Math.max(peak.renderer, m.renderer);
    peak.total = Math.max(peak.total, m.total);
    const { metrics } = await cdp.send("Performance.getMetrics");
    const heap = metrics.find((x) => x.name === "JSHeapUsedSize")?.value ?? 0;
    peak.heap = Math.max(peak.heap, heap / MIB);
  };
  await sample();
  const base = { ...peak };
  let running = true;
  const sampler = (async () => {
    while (running) {
      await sample();
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  try {
    return { result: await action(), base, peak };
  } finally {
    running = false;
    await sampler;
  }
}

// The same block protocol sent straight from this process (no engine, no CORS, no page
// code): 512 KiB Put Blocks, five at a time, then the block list. It shows what the
// service itself allows for blocks.
async function serviceBlockFloor(file, name) {
  const data = fs.readFileSync(file);
  const address = `${blob.endpoint}/${blob.containerName}/${name}?${blob.sasToken}`;
  const headers = { "x-ms-version": "2025-07-05", "Content-Type": "application/octet-stream" };
  const count = Math.ceil(data.length / 524_288);
  const ids = Array.from({ length: count }, (_, i) =>
    btoa(`00000000-0000-4000-8000-000000000000${String(i).padStart(12, "0")}`),
  );
  const t0 = performance.now();
  let next = 0;
  const worker = async () => {
    while (next < count) {
      const i = next++;
      const res = await fetch(`${address}&comp=block&blockid=${encodeURIComponent(ids[i])}`, {
        method: "PUT",
        headers,
        body: data.subarray(i * 524_288, (i + 1) * 524_288),
      });
      await res.arrayBuffer();
      if (!res.ok) throw new Error(`Put Block refused with ${res.status}`);
    }
  };
  await Promise.all(Array.from({ length: 5 }, worker));
  const list = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><BlockList>${ids.map((id) => `<Latest>${id}</Latest>`).join("")}</BlockList>`;
  const res = await fetch(`${address}&comp=blocklist`, {
    method: "PUT",
    headers: { ...headers, "Content-Type": "application/xml" },
    body: list,
  });
  await res.arrayBuffer();
  if (!res.ok) throw new Error(`Put Block List refused with ${res.status}`);
  return performance.now() - t0;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (n) => n.toFixed(1);

const blob = await startBlob({ location: path.join(work, "azurite") });
const { server, base } = await startServer();
const profile = path.join(work, "profile");
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
  env: { ...process.env, HOME: profile },
});
try {
  const context = await browser.newContext();
  await context.addInitScript(
    (b) => {
      Object.defineProperty(globalThis, "__ORVANE_SETTINGS__", { value: Object.freeze({ blob: Object.freeze(b) }) });
    },
    {
      accountName: blob.accountName,
      containerName: blob.containerName,
      sasToken: blob.sasToken,
      endpoint: blob.endpoint,
    },
  );
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  await page.goto(base);
  await page.waitForFunction(() => typeof globalThis.runUploader === "function");
  // The uploader writes every progress report to the console; keep that cheap here.
  await page.evaluate(() => {
    console.log = () => {};
  });

  console.log(`writing test files into ${work} ...`);
  const small = writeFile("file-64.bin", 64);
  await page.locator("#pick").setInputFiles(small);

  // Warm-up of both paths (connections, CORS preflight cache, service start-up).
  await page.evaluate(() => globalThis.runRaw("warm/raw.bin"));
  await page.evaluate(() => globalThis.runUploader("warm/up.bin"));

  const raw = [];
  const up = [];
  const floor = [];
  let smallPeak;
  for (let i = 0; i < runs; i += 1) {
    const order = i % 2 === 0 ? ["raw", "up"] : ["up", "raw"];
    for (const kind of order) {
      if (kind === "raw") {
        raw.push((await page.evaluate((n) => globalThis.runRaw(n), `raw/${i}.bin`)).ms);
      } else {
        const run = await peakDuring(cdp, () => page.evaluate((n) => globalThis.runUploader(n), `up/${i}.bin`));
        up.push(run.result.ms);
        smallPeak ??= run;
      }
    }
    floor.push(await serviceBlockFloor(small, `floor/${i}.bin`));
  }
  const mbps = (ms) => (64 * MIB) / MIB / (ms / 1000);
  const ratio = mbps(median(up)) / mbps(median(raw));
  console.log(`64 MiB, ${runs} runs each (median):`);
  console.log(
    `  raw Put Blob:  ${fmt(median(raw))} ms  ${fmt(mbps(median(raw)))} MiB/s   (runs: ${raw.map(fmt).join(", ")})`,
  );
  console.log(
    `  uploadBlob:    ${fmt(median(up))} ms  ${fmt(mbps(median(up)))} MiB/s   (runs: ${up.map(fmt).join(", ")})`,
  );
  console.log(
    `  blocks sent from Node, no engine: ${fmt(median(floor))} ms  ${fmt(mbps(median(floor)))} MiB/s   (runs: ${floor.map(fmt).join(", ")})`,
  );
  console.log(
    `  uploader / raw throughput: ${ratio.toFixed(2)}x (target >= 0.70): ${ratio >= 0.7 ? "met" : "NOT MET"}`,
  );
  console.log(
    `  uploader / blocks from Node: ${(median(floor) / median(up)).toFixed(2)}x (the page's own share of the cost)`,
  );

  fs.rmSync(small);
  const big = writeFile("file-big.bin", bigMiB);
  await page.locator("#pick").setInputFiles(big);
  const bigRun = await peakDuring(cdp, () => page.evaluate((n) => globalThis.runUploader(n), "up/big.bin"));
  console.log(`memory (MiB; renderer resident / whole engine resident / script heap used):`);
  const line = (label, m) => `${fmt(m.renderer)} / ${fmt(m.total)} / ${fmt(m.heap)}`;
  console.log(`  before the 64 MiB upload:    ${line("", smallPeak.base)}`);
  console.log(`  peak during 64 MiB upload:   ${line("", smallPeak.peak)}`);
  console.log(`  before the ${bigMiB} MiB upload:  ${line("", bigRun.base)}`);
  console.log(
    `  peak during ${bigMiB} MiB upload: ${line("", bigRun.peak)}  (${fmt(bigRun.result.ms / 1000)} s, ${bigRun.result.reports} progress reports, ${fmt(bigMiB / (bigRun.result.ms / 1000))} MiB/s)`,
  );
} finally {
  await browser.close();
  await new Promise((ok) => server.close(ok));
  await blob.close();
  fs.rmSync(work, { recursive: true, force: true });
}
