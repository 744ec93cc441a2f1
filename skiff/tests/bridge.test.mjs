// The page bridge (skiff/core/bridge.js) under node, with the ipc scheme
// replaced by a recording fetch and the message channel by a recording
// postMessage. The real engine runs it in the GTK end-to-end tests.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const source = readFileSync(fileURLToPath(new URL("../core/bridge.js", import.meta.url)), "utf8").replace(
  "var invokeKey = __SKIFF_INVOKE_KEY__;",
  'var invokeKey = "KEY-0123456789abcdef";',
);

let requests;
let messages;
let warnings;
let answer;

function reply(body, type, status = "ok", code = 200) {
  const headers = { "Content-Type": type };
  if (status) headers["Skiff-Response"] = status;
  return new Response(body, { status: code, headers });
}

function load({ pattern = "brownfield" } = {}) {
  delete globalThis.__SKIFF_INTERNALS__;
  globalThis.window = globalThis;
  if (pattern) globalThis.__SKIFF_PATTERN__ = { pattern };
  else delete globalThis.__SKIFF_PATTERN__;
  vm.runInThisContext(source);
  return globalThis.__SKIFF_INTERNALS__;
}

beforeEach(() => {
  requests = [];
  messages = [];
  warnings = [];
  answer = () => reply("null", "application/json");
  globalThis.fetch = async (url, init) => {
    requests.push({ url, init });
    return answer(url, init);
  };
  globalThis.webkit = { messageHandlers: { skiff_ipc: { postMessage: (text) => messages.push(JSON.parse(text)) } } };
  console.warn = (...args) => warnings.push(args.join(" "));
});

const bytes = (body) => Array.from(new Uint8Array(body.buffer, body.byteOffset, body.byteLength));

test("JSON invoke: address, headers, body and the decoded reply", async () => {
  const skiff = load();
  answer = () => reply('"done"', "application/json; charset=utf-8");
  const value = await skiff.invoke("plugin:window|center", { label: "main" }, { headers: { "X-Extra": "1" } });
  assert.equal(value, "done");
  assert.equal(requests.length, 1);
  const { url, init } = requests[0];
  assert.equal(url, "ipc://localhost/plugin%3Awindow%7Ccenter");
  assert.equal(init.method, "POST");
  assert.equal(init.body, '{"label":"main"}');
  const h = init.headers;
  assert.equal(h.get("Content-Type"), "application/json");
  assert.equal(h.get("Skiff-Invoke-Key"), "KEY-0123456789abcdef");
  assert.equal(h.get("X-Extra"), "1");
  const callback = Number(h.get("Skiff-Callback"));
  const error = Number(h.get("Skiff-Error"));
  assert.match(h.get("Skiff-Callback"), /^\d+$/);
  assert.ok(callback >= 0 && callback <= 0xffffffff && callback !== error);
  // Both callbacks are forgotten after the reply.
  skiff.runCallback(callback, "late");
  skiff.runCallback(error, "late");
  assert.equal(warnings.length, 2);
});

test("payload kinds: raw bytes, JSON with maps, buffers and the serialisation hook, Blob as bytes", async () => {
  const skiff = load();
  const hooked = { __SKIFF_TO_IPC_KEY__: () => ({ replaced: true }) };
  const cases = [
    [[1, 2, 300], "application/octet-stream", [1, 2, 44]],
    [new Uint8Array([9, 8]).buffer, "application/octet-stream", [9, 8]],
    [new Uint16Array([1, 0x0201]).subarray(1), "application/octet-stream", [1, 2]],
    [new Blob([new Uint8Array([7, 6, 5])]), "application/octet-stream", [7, 6, 5]],
    [undefined, "application/json", "{}"],
    [
      { m: new Map([["a", 1]]), b: new Uint8Array([3, 4]), h: hooked },
      "application/json",
      '{"m":{"a":1},"b":[3,4],"h":{"replaced":true}}',
    ],
    ["text", "application/json", '"text"'],
  ];
  for (const [payload, type, expected] of cases) {
    requests = [];
    await skiff.invoke("c", payload);
    const { init } = requests[0];
    assert.equal(init.headers.get("Content-Type"), type);
    if (type === "application/json") assert.equal(init.body, expected);
    else {
      assert.ok(ArrayBuffer.isView(init.body), "raw bodies are byte views, never Blobs");
      assert.deepEqual(bytes(init.body), expected);
    }
  }
});

test("replies decoded by content type; errors reject", async () => {
  const skiff = load();
  answer = () => reply('{"a":1}', "application/json");
  assert.deepEqual(await skiff.invoke("c"), { a: 1 });
  answer = () => reply(new Uint8Array([1, 2]), "application/octet-stream");
  const buffer = await skiff.invoke("c");
  assert.ok(buffer instanceof ArrayBuffer);
  assert.deepEqual(Array.from(new Uint8Array(buffer)), [1, 2]);
  answer = () => reply('"Command c not found"', "application/json", "error");
  await assert.rejects(skiff.invoke("c"), (e) => e === "Command c not found");
  answer = () => reply("missing Origin header", "text/plain", null, 500);
  await assert.rejects(skiff.invoke("c"), (e) => e === "missing Origin header");
});

test("a failed scheme request switches to the message channel for good", async () => {
  const skiff = load();
  answer = () => {
    throw new TypeError("blocked");
  };
  const first = skiff.invoke("greet", { name: "Ada" });
  await new Promise((r) => setTimeout(r, 10));
  assert.equal(requests.length, 1);
  assert.equal(messages.length, 1);
  const m = messages[0];
  assert.equal(m.cmd, "greet");
  assert.deepEqual(m.payload, { name: "Ada" });
  assert.equal(m.invokeKey, "KEY-0123456789abcdef");
  assert.equal(m.options.customProtocolIpcBlocked, true);
  assert.equal(m.raw, false);
  assert.equal(warnings.length, 1);
  // The shell answers by running the callback in the page.
  skiff.runCallback(m.callback, "Hello");
  assert.equal(await first, "Hello");

  const second = skiff.invoke("bytes", [1, 2]);
  await new Promise((r) => setTimeout(r, 10));
  assert.equal(requests.length, 1, "no further scheme requests");
  assert.equal(messages[1].raw, true);
  assert.deepEqual(messages[1].payload, [1, 2]);
  skiff.runCallback(messages[1].error, "no");
  await assert.rejects(second, (e) => e === "no");
});

test("requests wait until routing is installed, then go in order", async () => {
  const skiff = load({ pattern: null });
  const seen = [];
  const a = skiff.invoke("a");
  const b = skiff.invoke("b");
  await new Promise((r) => setTimeout(r, 120));
  assert.equal(requests.length, 0);
  skiff.postMessage = (message) => {
    seen.push(message.cmd);
    skiff.ipc(message);
  };
  await Promise.all([a, b]);
  assert.deepEqual(seen, ["a", "b"]);
  assert.deepEqual(
    requests.map((r) => r.url),
    ["ipc://localhost/a", "ipc://localhost/b"],
  );
});
