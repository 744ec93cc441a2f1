// The app's service settings: the shape of the settings file, the settings
// of the local stack, and writing the file.
//
// {
//   "cloud": { apiKey, authDomain, projectId, storageBucket, messagingSenderId, appId, measurementId,
//              emulatorHost?: "127.0.0.1:PORT" },
//   "rootDocumentId": "...",
//   "messaging": { apiBase, apiVersion, phoneNumberId, accessToken },
//   "blob": { accountName, containerName, sasToken, endpoint?: "http://127.0.0.1:PORT/devstoreaccount1" }
// }

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import crypto from "node:crypto";
import { fileURLToPath } from "node:url";
import { CONTAINER, DEV_ACCOUNT, mintContainerSas } from "./blob.mjs";

export const APP_IDENTIFIER = "app.lunet.orvane";
export const DEFAULTS_FILE = fileURLToPath(new URL("./defaults.json", import.meta.url));

// Fixed loopback ports of the local stack when started with --default-ports;
// the app's built-in defaults point here.
export const DEFAULT_PORTS = { docstore: 18080, blob: 18000, sink: 18090 };

// Values of the local stack that are not secrets of any real service.
export const LOCAL = {
  projectId: "demo-orvane",
  rootDocumentId: "LocalOrvaneRoot00001",
  apiVersion: "v15.0",
  phoneNumberId: "100000000000001",
  // Token of the local sink on its default ports; it opens nothing else.
  defaultAccessToken: "LocalStackMessagingToken0000000000000000",
  // The default container token is signed with the storage emulator's
  // published development key and is good for the emulator only.
  defaultSasStart: new Date("2025-01-01T00:00:00Z"),
  defaultSasExpiry: new Date("2099-12-31T23:59:59Z"),
};

export function localSettings({ docstorePort, blobEndpoint, sasToken, sinkPort, accessToken }) {
  return {
    cloud: {
      apiKey: "local-stack-api-key",
      authDomain: `${LOCAL.projectId}.localhost`,
      projectId: LOCAL.projectId,
      storageBucket: `${LOCAL.projectId}.localhost`,
      messagingSenderId: "000000000000",
      appId: "1:000000000000:web:0000000000000000000000",
      measurementId: "G-0000000000",
      emulatorHost: `127.0.0.1:${docstorePort}`,
    },
    rootDocumentId: LOCAL.rootDocumentId,
    messaging: {
      apiBase: `http://127.0.0.1:${sinkPort}`,
      apiVersion: LOCAL.apiVersion,
      phoneNumberId: LOCAL.phoneNumberId,
      accessToken,
    },
    blob: {
      accountName: DEV_ACCOUNT,
      containerName: CONTAINER,
      sasToken,
      endpoint: blobEndpoint,
    },
  };
}

// The settings the app uses when no settings file exists: the local stack
// on its default ports. Deterministic, so defaults.json can be checked.
export function defaultSettings() {
  return localSettings({
    docstorePort: DEFAULT_PORTS.docstore,
    blobEndpoint: `http://127.0.0.1:${DEFAULT_PORTS.blob}/${DEV_ACCOUNT}`,
    sasToken: mintContainerSas({ startsOn: LOCAL.defaultSasStart, expiresOn: LOCAL.defaultSasExpiry }),
    sinkPort: DEFAULT_PORTS.sink,
    accessToken: LOCAL.defaultAccessToken,
  });
}

export function randomToken(length = 48) {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const bytes = crypto.randomBytes(length * 2);
  let out = "";
  for (const b of bytes) {
    if (b < 248) out += alphabet[b % 62];
    if (out.length === length) break;
  }
  return out;
}

// $XDG_CONFIG_HOME/app.lunet.orvane/settings.json (~/.config when unset).
export function defaultSettingsPath(env = process.env) {
  const base =
    env.XDG_CONFIG_HOME && path.isAbsolute(env.XDG_CONFIG_HOME)
      ? env.XDG_CONFIG_HOME
      : path.join(env.HOME || os.homedir(), ".config");
  return path.join(base, APP_IDENTIFIER, "settings.json");
}

const LOOPBACK_URL = /^https?:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?(\/|$)/;
const LOOPBACK_HOST = /^(127\.0\.0\.1|localhost|\[::1\]):\d+$/;

// True when the settings point every service at loopback, as the local
// stack's do: such a file may be replaced by the stack.
export function isLocalSettings(s) {
  return Boolean(
    s &&
    s.cloud &&
    LOOPBACK_HOST.test(s.cloud.emulatorHost ?? "") &&
    s.messaging &&
    LOOPBACK_URL.test(s.messaging.apiBase ?? "") &&
    s.blob &&
    LOOPBACK_URL.test(s.blob.endpoint ?? ""),
  );
}

// Writes the settings file atomically with mode 0600 (folder 0700).
export function writeSettingsFile(file, settings) {
  const dir = path.dirname(file);
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const text = `${JSON.stringify(settings, null, 2)}\n`;
  const tmp = path.join(dir, `.${path.basename(file)}.${process.pid}.tmp`);
  const fd = fs.openSync(tmp, "w", 0o600);
  try {
    fs.fchmodSync(fd, 0o600);
    fs.writeSync(fd, text);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(tmp, file);
  return text;
}
