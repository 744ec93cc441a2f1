// The stack command and startStack(): settings file, loopback only, clean stop.
import { describe, it, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { initializeApp, deleteApp } from "firebase/app";
import { connectFirestoreEmulator, doc, getDoc, getFirestore, setDoc, setLogLevel } from "firebase/firestore/lite";
import { startStack } from "../stack.mjs";
import { DEFAULTS_FILE, DEFAULT_PORTS, isLocalSettings } from "../settings.mjs";
import { SERVICE_VERSION } from "../blob.mjs";

setLogLevel("silent");
const HERE = path.dirname(fileURLToPath(import.meta.url));
const STACK = path.join(HERE, "..", "stack.mjs");
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "stack-test-"));
const running = new Set();
after(() => {
  for (const child of running) child.kill("SIGTERM");
  fs.rmSync(tmp, { recursive: true, force: true });
});

function runStack(args, { stdin = "ignore", env = {} } = {}) {
  const child = spawn(process.execPath, [STACK, ...args], {
    stdio: [stdin, "pipe", "pipe"],
    env: { ...process.env, ...env },
  });
  running.add(child);
  child.once("exit", () => running.delete(child));
  let out = "";
  let err = "";
  child.stdout.on("data", (c) => {
    out += c;
  });
  child.stderr.on("data", (c) => {
    err += c;
  });
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ready line: ${err}`)), 60_000);
    child.stdout.on("data", () => {
      const m = /^ready (.+)\n/m.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    exited.then((e) => {
      clearTimeout(timer);
      reject(new Error(`stack exited (${e.code ?? e.signal}): ${err}`));
    });
  });
  return { child, ready, exited, output: () => out + err };
}

// Listening TCP sockets of the given processes, as "address:port" with the
// address in /proc/net's hex form.
function listeners(pids) {
  const inodes = new Set();
  for (const pid of pids) {
    for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
      try {
        const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
        if (m) inodes.add(m[1]);
      } catch {
        /* closed meanwhile */
      }
    }
  }
  const found = [];
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    for (const line of fs.readFileSync(table, "utf8").trim().split("\n").slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f[3] === "0A" && inodes.has(f[9])) {
        const [addr, port] = f[1].split(":");
        found.push({ addr, port: parseInt(port, 16) });
      }
    }
  }
  return found;
}

function childPids(pid) {
  const out = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(entry), ...childPids(Number(entry)));
    } catch {
      /* gone */
    }
  }
  return out;
}

// A process that exited, also when no one has reaped it yet.
function ended(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] === "Z";
  } catch {
    return true;
  }
}

const refused = (port) =>
  new Promise((resolve) => {
    const s = net.connect(port, "127.0.0.1");
    s.once("connect", () => {
      s.destroy();
      resolve(false);
    });
    s.once("error", () => resolve(true));
  });

async function checkServices(settings) {
  // Document store through the lite client.
  const app = initializeApp(settings.cloud, `stack${Math.random()}`);
  const db = getFirestore(app);
  const [host, port] = settings.cloud.emulatorHost.split(":");
  connectFirestoreEmulator(db, host, Number(port));
  const ref = doc(db, "ORVANE", settings.rootDocumentId, "APP_USERS", "u1");
  await setDoc(ref, { phoneNo: "555" });
  assert.deepEqual((await getDoc(ref)).data(), { phoneNo: "555" });
  await deleteApp(app);
  // Messaging sink with the settings' token.
  const m = settings.messaging;
  const sent = await fetch(`${m.apiBase}/${m.apiVersion}/${m.phoneNumberId}/messages`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${m.accessToken}` },
    body: JSON.stringify({
      messaging_product: "whatsapp",
      to: "555",
      type: "template",
      template: { name: "t", language: { code: "en_US" }, components: [] },
    }),
  });
  assert.equal(sent.status, 200);
  // Blob service with the settings' token.
  const b = settings.blob;
  const put = await fetch(`${b.endpoint}/${b.containerName}/u1/a.txt?${b.sasToken}`, {
    method: "PUT",
    headers: { "x-ms-version": SERVICE_VERSION, "x-ms-blob-type": "BlockBlob" },
    body: "a",
  });
  assert.equal(put.status, 201);
}

describe("stack command", () => {
  it("writes a 0600 settings file, listens on loopback only, works, and stops cleanly on SIGTERM", async () => {
    const file = path.join(tmp, "a", "settings.json");
    const run = runStack(["--settings", file]);
    assert.equal(await run.ready, file);
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    const settings = JSON.parse(fs.readFileSync(file, "utf8"));
    assert.deepEqual(Object.keys(settings), ["cloud", "rootDocumentId", "messaging", "blob"]);
    assert.deepEqual(Object.keys(settings.cloud), [
      "apiKey",
      "authDomain",
      "projectId",
      "storageBucket",
      "messagingSenderId",
      "appId",
      "measurementId",
      "emulatorHost",
    ]);
    assert.deepEqual(Object.keys(settings.messaging), ["apiBase", "apiVersion", "phoneNumberId", "accessToken"]);
    assert.deepEqual(Object.keys(settings.blob), ["accountName", "containerName", "sasToken", "endpoint"]);
    assert.equal(settings.blob.containerName, "storage");
    assert.ok(isLocalSettings(settings));

    const pids = [run.child.pid, ...childPids(run.child.pid)];
    const socks = listeners(pids);
    assert.equal(socks.length, 3, JSON.stringify(socks));
    for (const s of socks) assert.equal(s.addr, "0100007F", `port ${s.port} listens beyond 127.0.0.1`);

    await checkServices(settings);
    const output = run.output();
    for (const secret of [
      settings.messaging.accessToken,
      settings.blob.sasToken,
      new URLSearchParams(settings.blob.sasToken).get("sig"),
    ]) {
      assert.ok(!output.includes(secret), "a secret reached the output");
    }

    run.child.kill("SIGTERM");
    assert.deepEqual(await run.exited, { code: 0, signal: null });
    for (const pid of pids.slice(1)) assert.throws(() => process.kill(pid, 0), "a child outlived the stack");
    for (const s of socks) assert.ok(await refused(s.port), `port ${s.port} still open`);
    assert.equal(fs.existsSync(file), false, "the settings file outlived the stack");
  });

  it("stops when its standard input closes, and writes to the XDG config folder by default", async () => {
    const xdg = path.join(tmp, "xdg");
    const run = runStack([], { stdin: "pipe", env: { XDG_CONFIG_HOME: xdg } });
    const file = await run.ready;
    assert.equal(file, path.join(xdg, "app.lunet.orvane", "settings.json"));
    assert.ok(fs.existsSync(file));
    run.child.stdin.end();
    assert.deepEqual(await run.exited, { code: 0, signal: null });
  });

  it("takes its blob service down with it when killed outright (SIGKILL)", async () => {
    const run = runStack(["--settings", path.join(tmp, "killed.json")]);
    const settings = JSON.parse(fs.readFileSync(await run.ready, "utf8"));
    const blobPort = Number(new URL(settings.blob.endpoint).port);
    const children = childPids(run.child.pid);
    assert.equal(children.length, 1, "the blob service is the stack's only child");
    assert.equal(await refused(blobPort), false);

    run.child.kill("SIGKILL");
    assert.equal((await run.exited).signal, "SIGKILL");
    const deadline = Date.now() + 5000;
    while (!(ended(children[0]) && (await refused(blobPort))) && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(ended(children[0]), "the blob service outlived the killed stack");
    assert.ok(await refused(blobPort), `port ${blobPort} still open after the stack was killed`);
  });

  it("refuses to replace settings that are not a local stack's", async () => {
    const file = path.join(tmp, "real.json");
    const example = fs.readFileSync(path.join(HERE, "..", "settings.example.json"), "utf8");
    fs.writeFileSync(file, example);
    const run = runStack(["--settings", file]);
    await assert.rejects(run.ready, /not the local stack's/);
    assert.equal((await run.exited).code, 1);
    assert.equal(fs.readFileSync(file, "utf8"), example);
  });

  it("prints its usage for -h and --help; refuses what it does not know with exit code 2 and the usage", () => {
    // A stack started by mistake finds its standard input closed and writes below tmp.
    const command = (args) =>
      spawnSync(process.execPath, [STACK, ...args], {
        encoding: "utf8",
        env: { ...process.env, XDG_CONFIG_HOME: path.join(tmp, "command-line") },
        timeout: 60_000,
      });
    for (const args of [["--help"], ["-h"], ["--force", "-h"]]) {
      const run = command(args);
      assert.equal(run.status, 0, args.join(" "));
      assert.match(run.stdout, /^usage: node services\/stack.mjs .*\n\n {2}--data DIR/);
      assert.equal(run.stderr, "");
    }
    for (const [args, message] of [
      [["--bogus"], "unknown argument --bogus"],
      [["stray"], "unknown argument stray"],
      [["--force=yes"], "unknown argument --force=yes"],
      [["--help", "--"], "unknown argument --"],
      [["--data"], "--data needs a value"],
      [["--default-ports", "--origin"], "--origin needs a value"],
    ]) {
      const run = command(args);
      assert.equal(run.status, 2, args.join(" "));
      assert.equal(run.stdout, "");
      assert.ok(run.stderr.startsWith(`${message}\nusage: node services/stack.mjs `), run.stderr);
    }
  });
});

describe("startStack", () => {
  it("keeps documents and blobs in the data folder across a restart", async () => {
    const dataDir = path.join(tmp, "data");
    let stack = await startStack({ dataDir });
    try {
      await checkServices(stack.settings);
    } finally {
      await stack.stop();
    }
    stack = await startStack({ dataDir });
    try {
      const app = initializeApp(stack.settings.cloud, "restart");
      const db = getFirestore(app);
      const [host, port] = stack.settings.cloud.emulatorHost.split(":");
      connectFirestoreEmulator(db, host, Number(port));
      const snap = await getDoc(doc(db, "ORVANE", stack.settings.rootDocumentId, "APP_USERS", "u1"));
      assert.deepEqual(snap.data(), { phoneNo: "555" });
      await deleteApp(app);
      const b = stack.settings.blob;
      const got = await fetch(`${b.endpoint}/${b.containerName}/u1/a.txt?${b.sasToken}`);
      assert.equal(await got.text(), "a");
    } finally {
      await stack.stop();
    }
  });

  it("defaults.json is what the generator makes", () => {
    execFileSync(process.execPath, [path.join(HERE, "..", "scripts", "make-defaults.mjs"), "--check"], {
      stdio: "pipe",
    });
  });

  it("with default ports, serves exactly the settings of defaults.json", async (t) => {
    for (const port of Object.values(DEFAULT_PORTS)) {
      if (!(await refused(port))) {
        t.skip(`port ${port} is in use`);
        return;
      }
    }
    const stack = await startStack({ defaultPorts: true });
    try {
      assert.deepEqual(stack.settings, JSON.parse(fs.readFileSync(DEFAULTS_FILE, "utf8")));
      await checkServices(stack.settings);
    } finally {
      await stack.stop();
    }
  });
});
