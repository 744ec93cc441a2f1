#!/usr/bin/env node
// The local service stack: the document-store emulator, Azurite's blob
// service and the messaging sink, all on 127.0.0.1, plus the settings file
// that points the app at them.
//
//   node services/stack.mjs [--data DIR] [--settings FILE] [--default-ports] [--origin ORIGIN]... [--force]
//
// Prints "ready <settings file>" once every service answers, and stops on
// SIGINT, SIGTERM, SIGHUP or when its standard input (a pipe) closes.

import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";
import { startDocStore } from "./docstore.mjs";
import { runIfMain } from "./http.mjs";
import { startSink } from "./sink.mjs";
import { checkSas, startBlob } from "./blob.mjs";
import {
  DEFAULTS_FILE,
  DEFAULT_PORTS,
  LOCAL,
  defaultSettingsPath,
  isLocalSettings,
  localSettings,
  randomToken,
  writeSettingsFile,
} from "./settings.mjs";

export { defaultSettingsPath } from "./settings.mjs";

const portOf = (url) => Number(new URL(url).port);

async function answers(url) {
  const res = await fetch(url);
  await res.arrayBuffer();
  if (!res.ok) throw new Error(`${url} answered ${res.status}`);
}

function describeListenError(e, what, port) {
  if (e.code === "EADDRINUSE") return new Error(`port ${port} (${what}) is already in use`);
  return e;
}

// Refuses to replace a settings file that points at other services than a
// local stack (for example the real cloud settings), unless forced.
function guardSettingsFile(file, force) {
  if (force || !fs.existsSync(file)) return;
  let current;
  try {
    current = JSON.parse(fs.readFileSync(file, "utf8"));
  } catch {
    current = null;
  }
  if (!isLocalSettings(current)) {
    throw new Error(
      `${file} holds settings that are not the local stack's; ` +
        "pass another --settings FILE, or --force to replace it",
    );
  }
}

// The ports to listen on and the messaging token to accept: those of defaults.json
// (which are also the settings then), or free ports and a fresh token.
function choosePorts(defaultPorts) {
  if (!defaultPorts) return { fixed: null, ports: { docstore: 0, blob: 0, sink: 0 }, accessToken: randomToken() };
  const fixed = JSON.parse(fs.readFileSync(DEFAULTS_FILE, "utf8"));
  return {
    fixed,
    ports: {
      docstore: Number(fixed.cloud.emulatorHost.split(":")[1]),
      blob: portOf(fixed.blob.endpoint),
      sink: portOf(fixed.messaging.apiBase),
    },
    accessToken: fixed.messaging.accessToken,
  };
}

// Starts the three services one after the other; each is added to `started` as soon
// as it runs, so that the caller can stop it when a later step fails.
async function startServices({ fixed, ports, accessToken }, { dataDir, origins, log }, started) {
  const docstore = await startDocStore({
    port: ports.docstore,
    dataDir: dataDir && path.join(dataDir, "docstore"),
    origins,
  }).catch((e) => {
    throw describeListenError(e, "document store", ports.docstore);
  });
  started.push(docstore);
  const sink = await startSink({
    port: ports.sink,
    accessToken,
    phoneNumberId: fixed ? fixed.messaging.phoneNumberId : LOCAL.phoneNumberId,
    apiVersion: fixed ? fixed.messaging.apiVersion : LOCAL.apiVersion,
    origins,
    log: (line) => log("sink", line),
  }).catch((e) => {
    throw describeListenError(e, "messaging sink", ports.sink);
  });
  started.push(sink);
  const blob = await startBlob({
    port: ports.blob,
    location: dataDir && path.join(dataDir, "blob"),
    origins,
    sasToken: fixed?.blob.sasToken,
    log: (line) => log("blob", line),
  }).catch((e) => {
    if (ports.blob && /EADDRINUSE/.test(e.message))
      throw new Error(`port ${ports.blob} (blob service) is already in use`);
    throw e;
  });
  started.push(blob);
  return { docstore, sink, blob };
}

// Resolves once every service answers, the blob service with the container token accepted.
async function checkAnswering({ docstore, sink, blob }) {
  await answers(`${docstore.url}/`);
  await answers(`${sink.url}/`);
  await checkSas(blob.endpoint, blob.sasToken);
}

function settingsOf({ fixed, accessToken }, { docstore, sink, blob }) {
  return (
    fixed ??
    localSettings({
      docstorePort: docstore.port,
      blobEndpoint: blob.endpoint,
      sasToken: blob.sasToken,
      sinkPort: sink.port,
      accessToken,
    })
  );
}

// Writes the settings file; returns what removes it again, unless it was changed meanwhile.
function writeOwnSettingsFile(file, settings) {
  const written = writeSettingsFile(file, settings);
  return () => {
    try {
      if (fs.readFileSync(file, "utf8") === written) fs.unlinkSync(file);
    } catch {
      /* already gone or replaced */
    }
  };
}

/**
 * Starts the three services on loopback.
 * @param {object} [options]
 * @param {string} [options.dataDir] folder that keeps documents and blobs across restarts; in memory without it
 * @param {boolean} [options.defaultPorts] use the fixed ports and the tokens of defaults.json
 * @param {string} [options.settingsFile] write the settings there (mode 0600); removed again by stop()
 *   when it still holds what was written
 * @param {boolean} [options.force] replace a settings file that is not a local stack's
 * @param {string[]} [options.origins] page origins admitted besides orvane://localhost and loopback http
 * @param {(service: string, line: string) => void} [options.log] service log lines (the sink's codes)
 * @returns {Promise<{settings: object, settingsFile?: string, services: object, stop: () => Promise<void>}>}
 */
export async function startStack({
  dataDir,
  defaultPorts = false,
  settingsFile,
  force = false,
  origins = [],
  log = () => {},
} = {}) {
  if (settingsFile) guardSettingsFile(settingsFile, force);
  const chosen = choosePorts(defaultPorts);
  const started = [];
  const stopServices = async () => {
    for (const s of started.reverse()) await s.close().catch(() => {});
    started.length = 0;
  };
  let services;
  let settings;
  let removeSettingsFile = () => {};
  try {
    services = await startServices(chosen, { dataDir, origins, log }, started);
    await checkAnswering(services);
    settings = settingsOf(chosen, services);
    if (settingsFile) removeSettingsFile = writeOwnSettingsFile(settingsFile, settings);
  } catch (e) {
    await stopServices();
    throw e;
  }

  let stopping = null;
  const stop = () => {
    stopping ??= stopServices().then(removeSettingsFile);
    return stopping;
  };
  return { settings, settingsFile, services, stop };
}

const USAGE = `usage: node services/stack.mjs [--data DIR] [--settings FILE] [--default-ports] [--origin ORIGIN]... [--force]

  --data DIR        keep documents and blobs in DIR across restarts (default: in memory)
  --settings FILE   where to write the settings file (default: ${defaultSettingsPath()})
  --default-ports   listen on the fixed ports of services/defaults.json (${DEFAULT_PORTS.docstore}, ${DEFAULT_PORTS.blob}, ${DEFAULT_PORTS.sink})
                    and accept its tokens, instead of free ports with fresh tokens
  --origin ORIGIN   admit one more page origin (orvane://localhost and loopback http are always admitted)
  --force           replace a settings file that does not belong to a local stack
`;

// The options of the command; `help` also answers to -h.
const OPTIONS = {
  data: { type: "string" },
  settings: { type: "string" },
  "default-ports": { type: "boolean" },
  origin: { type: "string", multiple: true },
  force: { type: "boolean" },
  help: { type: "boolean", short: "h" },
};

// The options of `args` for startStack; throws on the first argument that is not one of
// OPTIONS, or an option that lacks its value (a value may begin with "-").
function parseCommandLine(args) {
  const { values, tokens } = parseArgs({ args, options: OPTIONS, strict: false, tokens: true });
  for (const token of tokens) {
    const known = token.kind === "option" && Object.hasOwn(OPTIONS, token.name) ? OPTIONS[token.name] : null;
    if (!known || (known.type === "boolean" && token.value !== undefined)) {
      throw new Error(`unknown argument ${args[token.index]}`);
    }
    if (known.type === "string" && token.value === undefined) throw new Error(`${token.rawName} needs a value`);
  }
  return {
    dataDir: values.data === undefined ? undefined : path.resolve(values.data),
    settingsFile: values.settings === undefined ? undefined : path.resolve(values.settings),
    defaultPorts: values["default-ports"],
    origins: values.origin ?? [],
    force: values.force,
    help: values.help,
  };
}

async function main() {
  let opts;
  try {
    opts = parseCommandLine(process.argv.slice(2));
  } catch (e) {
    process.stderr.write(`${e.message}\n${USAGE}`);
    process.exit(2);
  }
  if (opts.help) {
    process.stdout.write(USAGE);
    return;
  }
  opts.settingsFile ??= defaultSettingsPath();
  const log = (service, line) => process.stderr.write(`[${service}] ${line}\n`);
  let stack;
  try {
    stack = await startStack({ ...opts, log });
  } catch (e) {
    process.stderr.write(`stack: ${e.message}\n`);
    process.exit(1);
  }
  const { settings } = stack;
  log("stack", `document store  ${settings.cloud.emulatorHost} (project ${settings.cloud.projectId})`);
  log("stack", `blob service    ${settings.blob.endpoint} (container ${settings.blob.containerName})`);
  log("stack", `messaging sink  ${settings.messaging.apiBase}`);
  process.stdout.write(`ready ${stack.settingsFile}\n`);

  let exiting = false;
  const shutdown = (why) => {
    if (exiting) return;
    exiting = true;
    log("stack", `stopping (${why})`);
    stack.stop().then(
      () => process.exit(0),
      (e) => {
        process.stderr.write(`stack: ${e.message}\n`);
        process.exit(1);
      },
    );
  };
  for (const sig of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(sig, () => shutdown(sig));
  // A pipe on standard input ties the stack's life to the process that
  // started it; /dev/null or a terminal does not.
  let stdin = null;
  try {
    stdin = fs.fstatSync(0);
  } catch {
    /* no standard input */
  }
  if (stdin && (stdin.isFIFO() || stdin.isSocket())) {
    process.stdin.on("end", () => shutdown("standard input closed"));
    process.stdin.on("error", () => shutdown("standard input closed"));
    process.stdin.resume();
  }
}

await runIfMain(import.meta.url, main);
