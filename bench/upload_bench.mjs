// The page's blob uploader in a real engine (Debian's Chromium through playwright-core)
// against a local Azurite, in one run:
//
//   1. throughput of uploadBlob for a 64 MiB file beside the same block protocol sent
//      without the engine: a plain sender in Node that puts the same blocks (the
//      uploader's block size, as many in flight as it keeps) and then the block list,
//      reading each block from disk as it sends it. Several runs each, taking turns
//      (target: the uploader at least 0.95x the plain sender's throughput). One raw
//      Put Blob of the whole file from the page is printed beside them for
//      information only: Azurite computes a CRC64 of every staged block in script,
//      which puts any client of the block protocol well below a single Put Blob here;
//   2. the page's memory while it uploads a 1 GiB file, sampled from /proc every 100 ms
//      (renderer processes' resident set, and the script heap), beside the same
//      figures during the 64 MiB upload (target: it does not grow with the file).
//
// Files are picked from disk through a file input, as a user picks them, so their bytes
// are read from disk as each request is sent.
//
//   node bench/upload_bench.mjs [runs] [big MiB]      (defaults: 5 runs, 1024 MiB)
import fs from "node:fs";
import http from "node:http";
import { randomUUID } from "node:crypto";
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
  import { BLOCK_SIZE, BLOCKS_IN_FLIGHT, SERVICE_VERSION, blockId, uploadBlob, uuidV4 } from "/src/blob/blockUpload.ts";
  const settings = () => window.__ORVANE_SETTINGS__.blob;
  const picked = () => document.getElementById("pick").files[0];
  window.runUploader = async (name) => {
    const t0 = performance.now();
    let reports = 0;
    await uploadBlob(name, picked(), () => { reports += 1; });
    return { ms: performance.now() - t0, reports };
  };
  // The blocks the uploader would send for a file of this size: the plain sender's plan.
  window.blockPlan = (size) => {
    const prefix = uuidV4();
    const ids = Array.from({ length: Math.ceil(size / BLOCK_SIZE) }, (_, i) => blockId(prefix, i));
    return { blockSize: BLOCK_SIZE, inFlight: BLOCKS_IN_FLIGHT, version: SERVICE_VERSION, ids };
  };
  window.runRaw = async (name) => {
    const { endpoint, containerName, sasToken } = settings();
    const t0 = performance.now();
    const res = await fetch(endpoint + "/" + containerName + "/" + name + "?" + sasToken, {
      method: "PUT",
      headers: { "x-ms-version": SERVICE_VERSION, "x-ms-blob-type": "BlockBlob", "Content-Type": "application/octet-stream" },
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

// The uploader's block protocol sent straight from this process (no engine, no CORS, no
// page code), with the uploader's block size, block ids and number in flight (`plan`,
// from the page): each Put Block reads its block from disk as it is sent, each
// completion starts the next block, then the Put Block List commits them.
async function sendBlocks(file, name, plan) {
  const { blockSize, inFlight, version, ids } = plan;
  const address = `${blob.endpoint}/${blob.containerName}/${name}?${blob.sasToken}`;
  const put = async (what, query, headers, body) => {
    const res = await fetch(address + query, {
      method: "PUT",
      headers: {
        "x-ms-version": version,
        Accept: "application/xml",
        "x-ms-client-request-id": randomUUID(),
        ...headers,
      },
      body,
    });
    await res.arrayBuffer();
    if (!res.ok) throw new Error(`${what} refused with ${res.status}`);
  };
  const list = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><BlockList>${ids
    .map((id) => `<Latest>${id}</Latest>`)
    .join("")}</BlockList>`;
  const handle = await fs.promises.open(file);
  try {
    const size = (await handle.stat()).size;
    const t0 = performance.now();
    let next = 0;
    const worker = async () => {
      while (next < ids.length) {
        const i = next++;
        const length = Math.min(blockSize, size - i * blockSize);
        const { buffer } = await handle.read(Buffer.alloc(length), 0, length, i * blockSize);
        const query = `&comp=block&blockid=${encodeURIComponent(ids[i])}`;
        await put(`Put Block ${i}`, query, { "Content-Type": "application/octet-stream" }, buffer);
      }
    };
    await Promise.all(Array.from({ length: Math.min(inFlight, ids.length) }, worker));
    await put("Put Block List", "&comp=blocklist", { "Content-Type": "application/xml" }, list);
    return performance.now() - t0;
  } finally {
    await handle.close();
  }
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

  const plan = () => page.evaluate((size) => globalThis.blockPlan(size), 64 * MIB);
  const uploader = (name) => peakDuring(cdp, () => page.evaluate((n) => globalThis.runUploader(n), name));
  const putBlob = async (name) => (await page.evaluate((n) => globalThis.runRaw(n), name)).ms;

  // Warm-up of every path (connections, CORS preflight cache, service start-up).
  await putBlob("warm/raw.bin");
  await uploader("warm/up.bin");
  await sendBlocks(small, "warm/blocks.bin", await plan());

  const up = [];
  const blocks = [];
  const raw = [];
  let smallPeak;
  const kinds = {
    up: async (i) => {
      const run = await uploader(`up/${i}.bin`);
      up.push(run.result.ms);
      smallPeak ??= run;
    },
    blocks: async (i) => blocks.push(await sendBlocks(small, `blocks/${i}.bin`, await plan())),
    raw: async (i) => raw.push(await putBlob(`raw/${i}.bin`)),
  };
  const names = Object.keys(kinds);
  for (let i = 0; i < runs; i += 1) {
    // Each kind takes its turn first.
    for (let k = 0; k < names.length; k += 1) await kinds[names[(i + k) % names.length]](i);
  }
  const mibps = (ms) => 64 / (ms / 1000);
  const figures = (list) =>
    `${fmt(median(list))} ms  ${fmt(mibps(median(list)))} MiB/s   (runs: ${list.map(fmt).join(", ")})`;
  const ratio = mibps(median(up)) / mibps(median(blocks));
  console.log(`64 MiB, ${runs} runs each (median):`);
  console.log(`  uploadBlob in the page:                  ${figures(up)}`);
  console.log(`  the same blocks sent from Node:          ${figures(blocks)}`);
  console.log(`  one raw Put Blob from the page (info):   ${figures(raw)}`);
  console.log(
    `  uploader / the same blocks from Node, throughput: ${ratio.toFixed(2)}x (target >= 0.95): ${ratio >= 0.95 ? "met" : "NOT MET"}`,
  );
  console.log(
    `  uploader / one raw Put Blob, throughput: ${(mibps(median(up)) / mibps(median(raw))).toFixed(2)}x (info)`,
  );

  fs.rmSync(small);
  const big = writeFile("file-big.bin", bigMiB);
  await page.locator("#pick").setInputFiles(big);
  const bigRun = await peakDuring(cdp, () => page.evaluate((n) => globalThis.runUploader(n), "up/big.bin"));
  console.log(
    `memory (MiB; renderer resident / whole engine resident / script heap used; target: no growth with the file):`,
  );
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
