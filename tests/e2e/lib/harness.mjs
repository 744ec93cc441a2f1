// Starts what the end-to-end tests need and cleans it up again: a private X
// server (Xvfb) with a window manager (openbox), WebKitWebDriver, and the real
// orvane binary with its user folders in a temporary home. Every process is
// started by this file, waited for with a time-out and ended by its PID.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

import { Session } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const binary = path.resolve(here, "..", process.env.ORVANE_BINARY ?? "../../build/orvane");
export const artifacts = path.resolve(here, "..", process.env.ORVANE_E2E_ARTIFACTS ?? "artifacts");

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` until it returns a truthy value or `timeoutMs` passes.
export async function waitFor(probe, { timeoutMs = 10000, intervalMs = 50, what = "condition" } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(intervalMs);
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// SIGTERM, then SIGKILL after `graceMs`; waits until the PID is gone.
export async function killPid(pid, graceMs = 3000) {
  if (!pid || !alive(pid)) return;
  try {
    process.kill(pid, "SIGTERM");
  } catch {
    return;
  }
  const end = Date.now() + graceMs;
  while (alive(pid) && Date.now() < end) await sleep(50);
  if (alive(pid)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
}

// A child process with its exit awaited and its output collected.
export class Child {
  constructor(argv, { env = process.env, cwd } = {}) {
    this.proc = spawn(argv[0], argv.slice(1), { env, cwd, stdio: ["ignore", "pipe", "pipe"] });
    this.pid = this.proc.pid;
    this.stdout = "";
    this.stderr = "";
    this.proc.stdout.on("data", (d) => (this.stdout += d));
    this.proc.stderr.on("data", (d) => (this.stderr += d));
    this.exited = new Promise((resolve) => {
      this.proc.on("exit", (code, signal) => resolve({ code, signal }));
      this.proc.on("error", (error) => resolve({ code: null, signal: null, error }));
    });
  }

  async wait(timeoutMs) {
    const timer = sleep(timeoutMs).then(() => "timeout");
    const result = await Promise.race([this.exited, timer]);
    if (result === "timeout") {
      await this.kill();
      throw new Error(`${this.proc.spawnfile} did not end within ${timeoutMs} ms; stderr: ${this.stderr}`);
    }
    return { ...result, stdout: this.stdout, stderr: this.stderr };
  }

  async kill() {
    await killPid(this.pid);
    await Promise.race([this.exited, sleep(2000)]);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

// The private X server and its window manager, one for a test file.
export class Display {
  constructor() {
    // The apps launched on this display that have not been stopped yet.
    this.apps = new Set();
  }

  static async start(options) {
    const d = new Display();
    await d.open(options);
    return d;
  }

  async open({ windowManager = true } = {}) {
    // -displayfd: the server picks a free display and writes its number.
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    this.xvfb = xvfb;
    const number = await new Promise((resolve, reject) => {
      let text = "";
      const timer = setTimeout(() => reject(new Error("Xvfb did not start")), 15000);
      xvfb.stdio[3].on("data", (chunk) => {
        text += chunk;
        if (text.includes("\n")) {
          clearTimeout(timer);
          resolve(text.trim());
        }
      });
      xvfb.on("exit", () => reject(new Error("Xvfb ended at start")));
    });
    this.name = `:${number}`;
    if (windowManager) {
      this.wm = spawn("openbox", ["--sm-disable"], {
        env: { ...process.env, DISPLAY: this.name },
        stdio: "ignore",
      });
      try {
        await waitFor(() => this.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).includes("window id"), {
          what: "openbox",
          timeoutMs: 30000,
          intervalMs: 200,
        });
      } catch (e) {
        await this.stop();
        throw e;
      }
    }
  }

  env() {
    return { DISPLAY: this.name };
  }

  // Runs an X client on this display; returns its standard output.
  x(argv, { check = false } = {}) {
    const r = spawnSync(argv[0], argv.slice(1), {
      env: { ...process.env, DISPLAY: this.name },
      encoding: "utf8",
      timeout: 15000,
    });
    if (check && r.status !== 0) throw new Error(`${argv.join(" ")} failed: ${r.stderr}`);
    return r.stdout ?? "";
  }

  // X window ids whose name is exactly `name` (visible ones only).
  windows(name) {
    const out = this.x(["xdotool", "search", "--onlyvisible", "--name", `^${name}$`]);
    return out.split("\n").filter(Boolean);
  }

  geometry(id) {
    const info = this.x(["xwininfo", "-id", id]);
    const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1]);
    return {
      x: num("Absolute upper-left X"),
      y: num("Absolute upper-left Y"),
      width: num("Width"),
      height: num("Height"),
    };
  }

  screenshot(file) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    this.x(["import", "-window", "root", file], { check: true });
    return file;
  }

  // Stops the apps still running on this display, then the window manager and the server.
  async stop() {
    for (const app of [...this.apps]) await app.stop().catch(() => {});
    if (this.wm) await killPid(this.wm.pid);
    if (this.xvfb) await killPid(this.xvfb.pid);
  }
}

// The display of a test file: registers a `before` hook that starts it and an `after`
// hook that stops it (with any app still running on it) once the file's tests are done.
// Call it at the top of the file, before the file's own hooks.
export function useDisplay(options) {
  const display = new Display();
  before(() => display.open(options));
  after(() => display.stop());
  return display;
}

// A temporary home with its own XDG folders; removed by `remove`.
export class Home {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-e2e-"));
    this.downloads = path.join(this.root, "Downloads");
  }

  env() {
    return {
      HOME: this.root,
      XDG_DATA_HOME: path.join(this.root, "data"),
      XDG_CACHE_HOME: path.join(this.root, "cache"),
      XDG_CONFIG_HOME: path.join(this.root, "config"),
      XDG_DOWNLOAD_DIR: this.downloads,
    };
  }

  // Makes a stand-in the default handler of http(s) links: it writes each
  // address it is given to `opened.txt` and opens nothing.
  installLinkRecorder() {
    const apps = path.join(this.root, "data", "applications");
    fs.mkdirSync(apps, { recursive: true });
    this.opened = path.join(this.root, "opened.txt");
    const script = path.join(this.root, "record-link.sh");
    fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.opened}'\n`, { mode: 0o755 });
    fs.writeFileSync(
      path.join(apps, "orvane-e2e-recorder.desktop"),
      [
        "[Desktop Entry]",
        "Type=Application",
        "Name=Link recorder",
        `Exec=${script} %u`,
        "MimeType=x-scheme-handler/http;x-scheme-handler/https;",
        "NoDisplay=true",
        "",
      ].join("\n"),
    );
    fs.mkdirSync(path.join(this.root, "config"), { recursive: true });
    fs.writeFileSync(
      path.join(this.root, "config", "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/http=orvane-e2e-recorder.desktop\nx-scheme-handler/https=orvane-e2e-recorder.desktop\n",
    );
  }

  openedLinks() {
    return fs.existsSync(this.opened) ? fs.readFileSync(this.opened, "utf8").split("\n").filter(Boolean) : [];
  }

  remove() {
    // The engine's helper processes may still be writing their caches for a
    // moment after the app has ended: retry while the folder refills, for up to
    // ten seconds; a folder that still refills after that is left behind with a
    // warning rather than failing the test it served.
    const until = Date.now() + 10000;
    for (;;) {
      try {
        fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
        return;
      } catch (e) {
        if (Date.now() > until) {
          process.stderr.write(`could not remove ${this.root}: ${e.message}\n`);
          return;
        }
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 200);
      }
    }
  }
}

// The real binary started by WebKitWebDriver with the automation switch on.
// A small wrapper between driver and binary records the binary's PID and its
// exit code, which the driver does not report.
export class App {
  static async launch(display, home, { extraEnv = {}, sessionTimeoutMs = 30000 } = {}) {
    const app = new App();
    app.display = display;
    app.home = home;
    display.apps.add(app);
    app.pidFile = path.join(home.root, `app-${Date.now()}.pid`);
    app.exitFile = app.pidFile.replace(/\.pid$/, ".exit");
    // The binary's standard output and error (the driver does not pass them on).
    app.outputFile = app.pidFile.replace(/\.pid$/, ".out");
    const wrapper = path.join(home.root, "launch.sh");
    fs.writeFileSync(
      wrapper,
      [
        "#!/bin/sh",
        `"${binary}" "$@" >>"$ORVANE_E2E_OUTFILE" 2>&1 &`,
        "child=$!",
        `echo $child > "$ORVANE_E2E_PIDFILE"`,
        "trap 'kill $child 2>/dev/null' TERM INT",
        "wait $child",
        "code=$?",
        `echo $code > "$ORVANE_E2E_EXITFILE"`,
        "exit $code",
        "",
      ].join("\n"),
      { mode: 0o755 },
    );
    const port = await freePort();
    app.driver = new Child(["WebKitWebDriver", `--port=${port}`], {
      env: {
        ...process.env,
        ...home.env(),
        DISPLAY: display.name,
        SKIFF_AUTOMATION: "true",
        ORVANE_E2E_PIDFILE: app.pidFile,
        ORVANE_E2E_EXITFILE: app.exitFile,
        ORVANE_E2E_OUTFILE: app.outputFile,
        ...extraEnv,
      },
    });
    const base = `http://127.0.0.1:${port}`;
    await waitFor(async () => (await fetch(`${base}/status`, { signal: AbortSignal.timeout(1000) })).ok, {
      what: "WebKitWebDriver",
    });
    try {
      app.session = await Session.create(
        base,
        {
          alwaysMatch: {
            browserName: "orvane",
            "webkitgtk:browserOptions": { binary: wrapper, args: [] },
          },
        },
        sessionTimeoutMs,
      );
    } catch (e) {
      if (fs.existsSync(app.pidFile)) app.pid = Number(fs.readFileSync(app.pidFile, "utf8").trim());
      await app.stop();
      throw e;
    }
    app.pid = Number(await waitFor(() => fs.existsSync(app.pidFile) && fs.readFileSync(app.pidFile, "utf8").trim()));
    return app;
  }

  // The exit code once the binary has ended (waits up to `timeoutMs`).
  async exitCode(timeoutMs = 10000) {
    const text = await waitFor(() => fs.existsSync(this.exitFile) && fs.readFileSync(this.exitFile, "utf8").trim(), {
      timeoutMs,
      what: "the app to end",
    });
    return Number(text);
  }

  // What the binary has written to standard output and error so far.
  output() {
    return fs.existsSync(this.outputFile) ? fs.readFileSync(this.outputFile, "utf8") : "";
  }

  // Calls the page bridge's invoke; resolves {ok} or {error}.
  invoke(cmd, payload = {}) {
    return this.session.executeAsync(
      `window.__SKIFF_INTERNALS__.invoke(arguments[0], arguments[1]).then(
         (ok) => done({ ok }), (error) => done({ error }));`,
      cmd,
      payload,
    );
  }

  // The page's X window.
  window() {
    const ids = this.display.windows("orvane");
    if (ids.length !== 1) throw new Error(`expected one window "orvane", found ${ids.length}`);
    return ids[0];
  }

  async stop() {
    if (!this.display.apps.delete(this)) return;
    if (this.session) await this.session.delete();
    if (this.pid) await killPid(this.pid);
    await this.driver.kill();
  }
}
