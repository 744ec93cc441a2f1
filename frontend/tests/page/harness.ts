// Runs the built page (dist/) in Debian's Chromium, served from a loopback static
// server, with a stand-in for the shell's page bridge that records every invoke.
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import {
  chromium,
  type Browser,
  type BrowserContext,
  type ConsoleMessage,
  type Page,
  type Route,
} from "playwright-core";

export const distDir = resolve(import.meta.dirname, "../../../dist");

export const chromiumPath = "/usr/bin/chromium";

/** Settings the page receives in tests; the emulator address is a closed loopback port. */
export const testSettings = {
  cloud: {
    apiKey: "AIzaTestKeyThatMustNeverBeLoggedXXXXXX",
    authDomain: "orvane-test.firebaseapp.com",
    projectId: "orvane-test",
    storageBucket: "orvane-test.appspot.com",
    messagingSenderId: "000000000000",
    appId: "1:000000000000:web:0000000000000000",
    measurementId: "G-TEST000000",
    emulatorHost: "127.0.0.1:9",
  },
  rootDocumentId: "AbCdEfGhIjKlMnOpQrSt",
  messaging: {
    apiBase: "http://127.0.0.1:9",
    apiVersion: "v15.0",
    phoneNumberId: "100000000000000",
    accessToken: "EAATestAccessTokenThatMustNeverBeLogged",
  },
  blob: {
    accountName: "devstoreaccount1",
    containerName: "storage",
    sasToken: "sv=2025-07-05&sig=TestSasTokenThatMustNeverBeLogged",
    endpoint: "http://127.0.0.1:9/devstoreaccount1",
  },
};

export const secrets = [testSettings.cloud.apiKey, testSettings.messaging.accessToken, testSettings.blob.sasToken];

const mediaTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
};

/** Serves dist/ like the shell does: any path that names no file gets the page. "/__blank" is an empty page. */
export async function startStaticServer(): Promise<{ server: Server; base: string }> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://127.0.0.1").pathname);
    if (path === "/__blank") {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end("<!doctype html><title>blank</title>");
      return;
    }
    let file = normalize(join(distDir, path));
    if (!file.startsWith(distDir) || !isFile(file)) file = join(distDir, "index.html");
    res.writeHead(200, { "Content-Type": mediaTypes[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address() as AddressInfo;
  return { server, base: `http://127.0.0.1:${port}` };
}

/** A loopback port on which nothing listens: a service that is not running. */
export async function closedPort(): Promise<number> {
  const probe = createServer();
  await new Promise<void>((ok) => probe.listen(0, "127.0.0.1", ok));
  const { port } = probe.address() as AddressInfo;
  await new Promise((done) => probe.close(done));
  return port;
}

/**
 * Answers an intercepted document-store request the way the store refuses one: its JSON
 * error with an HTTP status and the store's reason. By default the refusal of an ordered
 * query whose composite index is missing from the project.
 */
export async function refuseAsStore(
  route: Route,
  { status = 400, reason = "FAILED_PRECONDITION", message = "The query requires an index." } = {},
): Promise<void> {
  await route.fulfill({
    status,
    contentType: "application/json",
    headers: { "Access-Control-Allow-Origin": route.request().headers()["origin"] ?? "*" },
    body: JSON.stringify({ error: { code: status, message, status: reason } }),
  });
}

function isFile(path: string): boolean {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

export async function launchChromium(): Promise<{ browser: Browser; cleanup: () => Promise<void> }> {
  const profile = mkdtempSync(join(tmpdir(), "orvane-chromium-"));
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    env: { ...process.env, HOME: profile },
  });
  return {
    browser,
    cleanup: async () => {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export interface InvokeCall {
  cmd: string;
  payload: unknown;
  /** How many arguments the page passed to invoke. */
  argc: number;
  /** The page load that sent it (see pageLoadMarker). */
  load: number;
}

export interface PageUnderTest {
  context: BrowserContext;
  page: Page;
  calls: InvokeCall[];
  /** Every console message of every page load, as text plus the JSON of its arguments. */
  consoleLines: string[];
  /** Objects written with console.log, one per message (first argument). */
  logged: unknown[];
  settle(): Promise<void>;
}

/** Installed before any page script: the bridge stand-in, the frozen settings, a load counter. */
function initScript(settings: unknown) {
  const freeze = (v: unknown): unknown => {
    if (v && typeof v === "object") {
      Object.values(v).forEach(freeze);
      Object.freeze(v);
    }
    return v;
  };
  const w = window as unknown as Record<string, unknown> & {
    __skiffRecord(cmd: string, payload: string, argc: number, load: number): void;
  };
  const load = Math.random();
  w.__pageLoadMarker = load;
  const label = "main";
  w.__SKIFF_INTERNALS__ = Object.freeze({
    invoke(cmd: string, payload?: unknown, ...rest: unknown[]) {
      const argc = 1 + (payload === undefined ? 0 : 1) + rest.length;
      void w.__skiffRecord(cmd, JSON.stringify(payload), argc, load);
      if (cmd === "plugin:window|center" && sessionStorage.getItem("hold-center") === "1") {
        return new Promise((release) => {
          w.__releaseCenter = () => release(null);
        });
      }
      return Promise.resolve(null);
    },
    metadata: freeze({ currentWindow: { label }, currentWebview: { label } }),
  });
  Object.defineProperty(window, "__ORVANE_SETTINGS__", {
    value: freeze(settings),
    writable: false,
    configurable: false,
  });
  // History as the page moves through it, recorded before the page's own listeners run.
  const seen: string[] = [];
  w.__seen = seen;
  addEventListener("popstate", () => seen.push(`pop ${location.hash}`));
  for (const method of ["pushState", "replaceState"] as const) {
    const original = history[method].bind(history);
    history[method] = (data: unknown, unused: string, url?: string | URL | null) => {
      original(data, unused, url);
      seen.push(`${method === "pushState" ? "push" : "replace"} ${location.hash}`);
    };
  }
}

export async function openPage(browser: Browser, settings: unknown = testSettings): Promise<PageUnderTest> {
  const context = await browser.newContext({ viewport: { width: 1000, height: 650 } });
  // Only the loopback server may be reached.
  await context.route(
    (url) => url.hostname !== "127.0.0.1",
    (route) => route.abort(),
  );
  const calls: InvokeCall[] = [];
  await context.exposeFunction(
    "__skiffRecord",
    (cmd: string, payload: string | undefined, argc: number, load: number) => {
      calls.push({ cmd, payload: payload === undefined ? undefined : JSON.parse(payload), argc, load });
    },
  );
  await context.addInitScript(initScript, settings);
  const page = await context.newPage();
  const consoleLines: string[] = [];
  const logged: unknown[] = [];
  const pending: Promise<void>[] = [];
  const onConsole = (msg: ConsoleMessage) => {
    pending.push(
      (async () => {
        const values = await Promise.all(msg.args().map((a) => a.jsonValue().catch(() => "<unserialisable>")));
        consoleLines.push(`${msg.type()}: ${msg.text()} ${JSON.stringify(values)}`);
        if (msg.type() === "log") logged.push(values[0]);
      })(),
    );
  };
  page.on("console", onConsole);
  page.on("pageerror", (error) => consoleLines.push(`pageerror: ${error.message}`));
  return {
    context,
    page,
    calls,
    consoleLines,
    logged,
    settle: async () => {
      await Promise.all(pending);
    },
  };
}

/** Stores values in the page origin's local storage without running the app. */
export async function seedLocalStorage(t: PageUnderTest, base: string, entries: Record<string, string>): Promise<void> {
  await t.page.goto(`${base}/__blank`);
  await t.page.evaluate((e) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v);
  }, entries);
}

export async function waitForHash(page: Page, hash: string): Promise<void> {
  await page.waitForFunction((h) => location.hash === h, hash, { timeout: 10_000 });
}

export async function localStorageOf(page: Page): Promise<Record<string, string>> {
  return page.evaluate(() => ({ ...localStorage }));
}

/** The commands sent, without their page load; only those of page load `load` when given. */
export function sent(t: PageUnderTest, load?: number): Omit<InvokeCall, "load">[] {
  return t.calls.filter((c) => load === undefined || c.load === load).map(({ load: _, ...call }) => call);
}

/** The history moves of the current page load ("push #/x", "replace #/x", "pop #/x"). */
export async function historySeen(page: Page): Promise<string[]> {
  const seen = await page.evaluate(() => (window as unknown as { __seen: string[] }).__seen);
  // The router's own bookkeeping replaces at start are not moves.
  return seen.filter((move) => !move.startsWith("replace"));
}

export async function pageLoadMarker(page: Page): Promise<number> {
  return page.evaluate(() => (window as unknown as { __pageLoadMarker: number }).__pageLoadMarker);
}
