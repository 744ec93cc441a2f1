// Local blob storage: Azurite's blob service as a child process on loopback,
// prepared the way the page's uploader needs it: the container "storage",
// CORS rules that admit the page origin with exactly the uploader's headers,
// and a container token (read, create, write) of service version 2025-07-05.

import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  AccountSASPermissions,
  AccountSASResourceTypes,
  AccountSASServices,
  ContainerSASPermissions,
  SASProtocol,
  StorageSharedKeyCredential,
  generateAccountSASQueryParameters,
  generateBlobSASQueryParameters,
} from "@azure/storage-blob";
import { PAGE_ORIGIN } from "./cors.mjs";

// The published development account of the storage emulator. Its key is
// public; tokens signed with it are good for the emulator only.
export const DEV_ACCOUNT = "devstoreaccount1";
export const DEV_ACCOUNT_KEY =
  "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";
export const SERVICE_VERSION = "2025-07-05";
export const CONTAINER = "storage";

// The headers the page's uploader sends; the CORS rules admit these and no
// others. "if-none-match" goes with the write that commits a new file, so that
// it never replaces a blob another upload stored first; "if-match" with a write
// that replaces a blob (a re-upload's, or one left without a record), or marks one
// as left so, only while it is the blob that was read. The two metadata headers carry the id of the
// upload that committed a blob and the mark of one left without its record.
export const UPLOADER_HEADERS = [
  "if-none-match",
  "if-match",
  "x-ms-meta-uploadid",
  "x-ms-meta-leftbehind",
  "x-ms-version",
  "x-ms-client-request-id",
  "x-ms-blob-type",
  "x-ms-blob-content-type",
  "content-type",
  "accept",
];
const EXPOSED_HEADERS = [
  "x-ms-request-id",
  "x-ms-client-request-id",
  "x-ms-version",
  "x-ms-error-code",
  "etag",
  "last-modified",
  "date",
  "x-ms-meta-uploadid",
  "x-ms-meta-leftbehind",
  "content-length",
  "content-type",
];

// Loopback pages (front-end dev server, browser tests) are admitted besides
// the app's page origin.
const LOOPBACK_ORIGIN_PATTERNS = ["http://127.0.0.1:*", "http://localhost:*"];

const credential = new StorageSharedKeyCredential(DEV_ACCOUNT, DEV_ACCOUNT_KEY);

// A container token for `containerName` over the development account: read,
// create and write, the rights the page's token has, unless tests ask for others.
export function mintContainerSas({ containerName = CONTAINER, startsOn, expiresOn, permissions = "rcw" }) {
  return generateBlobSASQueryParameters(
    {
      containerName,
      permissions: ContainerSASPermissions.parse(permissions),
      startsOn,
      expiresOn,
      version: SERVICE_VERSION,
      protocol: SASProtocol.HttpsAndHttp,
    },
    credential,
  ).toString();
}

// A short-lived account token used only at start to create the container and
// set the CORS rules; it is never handed out.
function mintSetupSas() {
  const now = Date.now();
  return generateAccountSASQueryParameters(
    {
      services: AccountSASServices.parse("b").toString(),
      resourceTypes: AccountSASResourceTypes.parse("sc").toString(),
      permissions: AccountSASPermissions.parse("rwc"),
      startsOn: new Date(now - 5 * 60_000),
      expiresOn: new Date(now + 10 * 60_000),
      version: SERVICE_VERSION,
      protocol: SASProtocol.HttpsAndHttp,
    },
    credential,
  ).toString();
}

const xmlEscape = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

function corsXml(origins) {
  const rule = (allowed) =>
    `<CorsRule><AllowedOrigins>${xmlEscape(allowed)}</AllowedOrigins>` +
    "<AllowedMethods>GET,HEAD,PUT,OPTIONS</AllowedMethods>" +
    `<AllowedHeaders>${UPLOADER_HEADERS.join(",")}</AllowedHeaders>` +
    `<ExposedHeaders>${EXPOSED_HEADERS.join(",")}</ExposedHeaders>` +
    "<MaxAgeInSeconds>600</MaxAgeInSeconds></CorsRule>";
  // One rule per origin pattern: the emulator stops at the first wildcard
  // entry of a rule, so patterns never share a rule.
  return (
    '<?xml version="1.0" encoding="utf-8"?><StorageServiceProperties><Cors>' +
    `${rule([PAGE_ORIGIN, ...origins].join(","))}${LOOPBACK_ORIGIN_PATTERNS.map(rule).join("")}` +
    "</Cors></StorageServiceProperties>"
  );
}

async function prepare(endpoint, origins) {
  const sas = mintSetupSas();
  const headers = { "x-ms-version": SERVICE_VERSION };
  const made = await fetch(`${endpoint}/${CONTAINER}?restype=container&${sas}`, { method: "PUT", headers });
  if (made.status !== 201 && made.status !== 409) {
    throw new Error(`could not create container ${CONTAINER}: ${made.status} ${await made.text()}`);
  }
  await made.arrayBuffer().catch(() => {});
  const props = await fetch(`${endpoint}/?restype=service&comp=properties&${sas}`, {
    method: "PUT",
    headers: { ...headers, "content-type": "application/xml" },
    body: corsXml(origins),
  });
  if (props.status !== 202) throw new Error(`could not set the CORS rules: ${props.status} ${await props.text()}`);
  await props.arrayBuffer().catch(() => {});
}

// Checks that `sasToken` is accepted for the container: a read of a blob that
// does not exist must fail as "not found", not as "not authorised".
export async function checkSas(endpoint, sasToken, containerName = CONTAINER) {
  const res = await fetch(`${endpoint}/${containerName}/.probe-${process.pid}?${sasToken}`, {
    method: "HEAD",
    headers: { "x-ms-version": SERVICE_VERSION },
  });
  if (res.status !== 404) throw new Error(`the blob service refused the container token (${res.status})`);
}

const BLOB_CHILD = path.join(path.dirname(fileURLToPath(import.meta.url)), "blob-child.mjs");

// setpriv (util-linux) sets the parent-death signal before it runs the service; where
// it is missing, blob-child.mjs's own check of its parent still ends the service.
const SETPRIV = (process.env.PATH ?? "")
  .split(path.delimiter)
  .map((dir) => path.join(dir, "setpriv"))
  .find((file) => {
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });

// The command that runs Azurite's blob service with `args` as a child that ends with
// this process, even when this process is killed outright.
function azuriteCommand(args) {
  const service = [process.execPath, BLOB_CHILD, String(process.pid), ...args];
  return SETPRIV ? [SETPRIV, ["--pdeathsig", "TERM", "--", ...service]] : [service[0], service.slice(1)];
}

// Azurite's arguments: loopback address, data in `location` or in memory, no telemetry,
// and --silent: the emulator's access log would print every request address,
// container token included.
function azuriteArgs(host, port, location) {
  const args = ["--blobHost", host, "--blobPort", String(port), "--disableTelemetry", "--silent"];
  if (location) args.push("--location", location);
  else args.push("--inMemoryPersistence");
  return args;
}

// Runs Azurite as a child of this process. `exited` resolves with how it ended;
// `close()` ends it gently (SIGTERM, SIGKILL after 5 s), `kill()` at once.
function spawnAzurite(args, cwd) {
  const child = spawn(...azuriteCommand(args), { stdio: ["ignore", "pipe", "pipe"], cwd });
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const killOnExit = () => child.kill("SIGKILL");
  process.once("exit", killOnExit);
  const running = () => child.exitCode === null && child.signalCode === null;
  return {
    child,
    exited,
    async close() {
      if (running()) {
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
        await exited;
        clearTimeout(timer);
      }
      process.off("exit", killOnExit);
    },
    async kill() {
      child.kill("SIGKILL");
      await exited;
      process.off("exit", killOnExit);
    },
  };
}

// The port Azurite reports it listens on. Its output goes to `log` line by line, any
// token signature in it redacted; it failing to start or to report in time rejects.
function listeningPort({ child, exited }, log, timeoutMs) {
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("the blob service did not start in time")), timeoutMs);
    const onData = (chunk) => {
      const text = chunk.toString();
      for (const line of text.split("\n"))
        if (line.trim()) log(line.trim().replace(/([?&]sig=)[^&\s"]*/g, "$1<redacted>"));
      out += text;
      const m = /successfully listens on https?:\/\/[^:]+:(\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(
        new Error(
          `the blob service exited during start (${signal ?? code}): ${out.trim().split("\n").slice(-3).join(" | ")}`,
        ),
      );
    });
  });
}

// The container token handed out: the one given, or a fresh one valid for 30 days.
function containerToken(sasToken) {
  const now = Date.now();
  return (
    sasToken ??
    mintContainerSas({
      startsOn: new Date(now - 15 * 60_000),
      expiresOn: new Date(now + 30 * 24 * 3600_000),
    })
  );
}

// Starts Azurite's blob service on host:port (port 0 picks a free one) and
// prepares it. `location` keeps its data in a folder; without it, data lives
// in memory. Resolves once the service answers with the token accepted.
export async function startBlob({
  host = "127.0.0.1",
  port = 0,
  location,
  origins = [],
  sasToken,
  log = () => {},
  startTimeoutMs = 30_000,
} = {}) {
  if (location) fs.mkdirSync(location, { recursive: true, mode: 0o700 });
  const azurite = spawnAzurite(azuriteArgs(host, port, location), location ?? process.cwd());
  const actualPort = await listeningPort(azurite, log, startTimeoutMs).catch(async (e) => {
    await azurite.kill();
    throw e;
  });

  const endpoint = `http://${host}:${actualPort}/${DEV_ACCOUNT}`;
  try {
    await prepare(endpoint, origins);
    const token = containerToken(sasToken);
    await checkSas(endpoint, token);
    return {
      child: azurite.child,
      host,
      port: actualPort,
      endpoint,
      accountName: DEV_ACCOUNT,
      containerName: CONTAINER,
      sasToken: token,
      close: azurite.close,
    };
  } catch (e) {
    await azurite.close();
    throw e;
  }
}
