// orvane beside a bare GTK + WebKitGTK reference, in one run on one private
// X server: cold start to the first load finished, resident memory of the
// whole process tree (UI, web and network processes) 1.5 s after that, the
// median of 1,000 sequential round trips ("greet" through the page bridge
// against a bare custom-scheme echo), and orvane's cold start until its
// sign-in form takes input (the "Phone No" field present and enabled), set
// against the reference's first load. The engine reports the first load before
// the page's module script has run, so the form's time also holds the
// script's execution, the start page's first drawing and the route change.
//
//   ninja -C build webview_probe webview_reference && node bench/webview_bench.mjs [runs]
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Child, Display, Home, killPid, sleep, waitFor } from "../tests/e2e/lib/harness.mjs";
import { processTree } from "./processes.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(here, "..", process.env.ORVANE_BUILD_DIR ?? "build");
const programs = {
  orvane: path.join(buildDir, "bench", "webview_probe"),
  reference: path.join(buildDir, "bench", "webview_reference"),
};
const runs = Number(process.argv[2] ?? 7);

// Page condition of mode "ready": the sign-in form's phone field is there and enabled.
const SIGN_IN_READY = `(() => {
  const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === "Phone No");
  const input = label && document.getElementById(label.htmlFor);
  return !!input && !input.disabled;
})()`;

function memoryOf(pids) {
  let rss = 0;
  let pss = 0;
  const names = [];
  for (const pid of pids) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      names.push(fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim());
    } catch {
      // gone
    }
  }
  return { rssMiB: rss / 1024, pssMiB: pss / 1024, processes: names };
}

async function once(name, display, mode) {
  const home = new Home();
  const env = { ...process.env, ...home.env(), DISPLAY: display.name, BENCH_MODE: mode, BENCH_READY: SIGN_IN_READY };
  const t0 = performance.now();
  const child = new Child([programs[name]], { env });
  try {
    await waitFor(() => child.stdout.includes("loaded\n"), {
      timeoutMs: 30000,
      intervalMs: 2,
      what: `${name} to load`,
    });
    const startMs = performance.now() - t0;
    if (mode === "ready") {
      await waitFor(() => /^ready( failed.*)?$/m.exec(child.stdout), {
        timeoutMs: 30000,
        intervalMs: 2,
        what: `${name} to be ready`,
      });
      const readyMs = performance.now() - t0;
      if (!/^ready$/m.test(child.stdout)) throw new Error(`${name}: ${child.stdout}`);
      return { startMs, readyMs };
    }
    if (mode === "invoke") {
      const line = await waitFor(() => /round_trip_median_ms ([\d.]+)/.exec(child.stdout), {
        timeoutMs: 120000,
        what: "the round trips",
      });
      return { startMs, roundTripMs: Number(line[1]) };
    }
    await sleep(1500);
    return { startMs, ...memoryOf(processTree(child.pid)) };
  } finally {
    const tree = processTree(child.pid);
    await child.kill();
    for (const pid of tree.reverse()) await killPid(pid, 1000);
    home.remove();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

const display = await Display.start({ windowManager: false });
try {
  const results = { orvane: [], reference: [] };
  // A warm-up start of each fills the system's file cache for both alike.
  for (const name of Object.keys(programs)) await once(name, display, "start");
  // Also from orvane's start until its sign-in form takes input (a fresh home: nobody is signed in).
  const signInReady = [];
  for (let i = 0; i < runs; i++) {
    for (const name of Object.keys(programs)) results[name].push(await once(name, display, "start"));
    signInReady.push(await once("orvane", display, "ready"));
  }
  const trips = { orvane: [], reference: [] };
  for (let i = 0; i < 3; i++) {
    for (const name of Object.keys(programs)) trips[name].push((await once(name, display, "invoke")).roundTripMs);
  }

  const summary = {};
  for (const [name, list] of Object.entries(results)) {
    summary[name] = {
      startMs: median(list.map((r) => r.startMs)),
      rssMiB: median(list.map((r) => r.rssMiB)),
      pssMiB: median(list.map((r) => r.pssMiB)),
      processes: list.at(-1).processes.join(","),
      roundTripMs: median(trips[name]),
    };
  }
  summary.orvane.signInReadyMs = median(signInReady.map((r) => r.readyMs));
  summary.orvane.signInAfterLoadMs = median(signInReady.map((r) => r.readyMs - r.startMs));
  const ratio = (k) => (summary.orvane[k] / summary.reference[k]).toFixed(3);
  console.log(JSON.stringify(summary, null, 2));
  console.log(`runs per program: ${runs} (medians)`);
  console.log(`start to first load finished: orvane/reference = ${ratio("startMs")} (target <= 1.10)`);
  console.log(`resident memory of the process tree: RSS ${ratio("rssMiB")}, PSS ${ratio("pssMiB")} (target <= 1.10)`);
  console.log(`invoke round trip median, greet/echo: ${ratio("roundTripMs")} (target <= 1.2)`);
  console.log(
    `start to the sign-in form ready for input: ${summary.orvane.signInReadyMs.toFixed(0)} ms, ` +
      `${(summary.orvane.signInReadyMs / summary.reference.startMs).toFixed(3)} x the reference's first load (target <= 1.25); ` +
      `${summary.orvane.signInAfterLoadMs.toFixed(0)} ms after orvane's own first load`,
  );
} finally {
  await display.stop();
}
