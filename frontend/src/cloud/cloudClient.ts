// The page's cloud client: one app and one lite document-store client per page load.
import { initializeApp, type FirebaseApp } from "firebase/app";
import { connectFirestoreEmulator, getFirestore, setLogLevel, type Firestore } from "firebase/firestore/lite";
import { cloudConfig, cloudEmulatorHost } from "../settings/pageSettings";

let app: FirebaseApp | undefined;
let store: Firestore | undefined;

/** Splits "host:port" (also "[::1]:port"); throws on a value without a valid port. */
export function parseEmulatorHost(value: string): { host: string; port: number } {
  const cut = value.lastIndexOf(":");
  const port = Number(value.slice(cut + 1));
  let host = value.slice(0, cut);
  if (host.startsWith("[") && host.endsWith("]")) host = host.slice(1, -1);
  if (cut <= 0 || host === "" || !Number.isInteger(port) || port < 1 || port > 65535) {
    throw new Error("cloud.emulatorHost must have the form host:port");
  }
  return { host, port };
}

/**
 * Creates the cloud client from the page settings unless this page load already has one.
 * Returns the document-store client.
 */
export function ensureCloudClient(): Firestore {
  if (store) return store;
  const emulator = cloudEmulatorHost();
  // The client's own log lines quote request addresses, which carry the API
  // key; the page reports store errors itself.
  setLogLevel("silent");
  app = initializeApp(cloudConfig());
  const db = getFirestore(app);
  if (emulator !== undefined) {
    const { host, port } = parseEmulatorHost(emulator);
    connectFirestoreEmulator(db, host, port);
  }
  store = db;
  return db;
}

/** The document-store client of this page load, created on first use. */
export function cloudStore(): Firestore {
  return ensureCloudClient();
}
