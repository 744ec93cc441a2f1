// The set-up shared by the page tests that run against the real local stack: the built
// page on a loopback server, one Chromium, a lite client of the document-store emulator
// for seeding and reading back records, and after each test the checks that hold for
// every page: no page error, and no settings secret on its console.
import type { Server } from "node:http";
import { deleteApp, initializeApp, type FirebaseApp } from "firebase/app";
import { connectFirestoreEmulator, getFirestore, type Firestore } from "firebase/firestore/lite";
import type { Browser } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";
import type { PageSettings } from "../../src/settings/pageSettings";
import { stackInfo, wipeDocuments } from "../peers/stack";
import { launchChromium, openPage, startStaticServer, type PageUnderTest } from "./harness";

export interface StackPages {
  /** Address of the loopback server of the built page. */
  readonly base: string;
  readonly browser: Browser;
  /** A lite client of the emulator, for seeding and reading back records. */
  readonly db: Firestore;
  /** Opens a page with the given settings (the stack's by default), checked after the test. */
  open(settings?: PageSettings): Promise<PageUnderTest>;
}

export interface StackPagesOptions {
  /** Empty the emulator's database before each test (default true). */
  wipe?: boolean;
  /** A further check of each console line after each test. */
  checkLine?: (line: string) => void;
}

/** Registers the hooks of a page-test file and gives what its tests use. */
export function withStackPages(name: string, { wipe = true, checkLine }: StackPagesOptions = {}): StackPages {
  let server: Server | undefined;
  let closeBrowser: (() => Promise<void>) | undefined;
  let cloud: FirebaseApp | undefined;
  const opened: PageUnderTest[] = [];
  const env = {
    base: "",
    browser: undefined as unknown as Browser,
    db: undefined as unknown as Firestore,
    async open(settings: PageSettings = stackInfo().settings) {
      const t = await openPage(env.browser, settings);
      opened.push(t);
      return t;
    },
  };

  beforeAll(async () => {
    ({ server, base: env.base } = await startStaticServer());
    ({ browser: env.browser, cleanup: closeBrowser } = await launchChromium());
    const { settings } = stackInfo();
    cloud = initializeApp(settings.cloud, name);
    env.db = getFirestore(cloud);
    const [host, port] = settings.cloud.emulatorHost!.split(":");
    connectFirestoreEmulator(env.db, host!, Number(port));
  });

  afterAll(async () => {
    await closeBrowser?.();
    await new Promise((done) => server?.close(done));
    if (cloud) await deleteApp(cloud);
  });

  if (wipe) beforeEach(wipeDocuments);

  afterEach(async () => {
    const { cloud: c, messaging, blob } = stackInfo().settings;
    for (const t of opened.splice(0)) {
      await t.settle();
      expect(t.consoleLines.filter((l) => l.startsWith("pageerror"))).toEqual([]);
      for (const line of t.consoleLines) {
        for (const secret of [c.apiKey, messaging.accessToken, blob.sasToken]) expect(line).not.toContain(secret);
        checkLine?.(line);
      }
      await t.context.close();
    }
  });

  return env;
}
