// The page frame in a real browser engine: start-up, history, sign-out, theme reloads.
import type { Server } from "node:http";
import type { Browser } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import {
  launchChromium,
  historySeen,
  localStorageOf,
  openPage,
  pageLoadMarker,
  secrets,
  sent,
  seedLocalStorage,
  startStaticServer,
  waitForHash,
  type PageUnderTest,
} from "./harness";

const center = { cmd: "plugin:window|center", payload: { label: "main" }, argc: 2 };
const alice = { id: "K3zqW8pLm2Vn5RtY7uBx", phoneNo: "+15550100", contactName: "Alice", updateOn: 0 };
const stored = (user: object) => JSON.stringify(user);

let browser: Browser;
let closeBrowser: () => Promise<void>;
let server: Server;
let base: string;
const opened: PageUnderTest[] = [];

beforeAll(async () => {
  ({ server, base } = await startStaticServer());
  ({ browser, cleanup: closeBrowser } = await launchChromium());
});

afterAll(async () => {
  await closeBrowser?.();
  await new Promise((done) => server?.close(done));
  // Across every scenario: no secret of the settings reached the console (local storage is
  // checked after each test).
  for (const t of opened) {
    for (const line of t.consoleLines) for (const secret of secrets) expect(line).not.toContain(secret);
  }
});

async function fresh(entries: Record<string, string> = {}): Promise<PageUnderTest> {
  const t = await openPage(browser);
  opened.push(t);
  await seedLocalStorage(t, base, entries);
  return t;
}

afterEach(async () => {
  const t = opened[opened.length - 1];
  if (!t) return;
  await t.settle();
  const storage = await localStorageOf(t.page).catch(() => ({}));
  for (const value of Object.values(storage)) for (const secret of secrets) expect(value).not.toContain(secret);
  expect(t.consoleLines.filter((l) => l.startsWith("pageerror"))).toEqual([]);
  await t.context.close();
});

const titleBar = (t: PageUnderTest) => t.page.getByTestId("title-bar");
const filesOf = (user: { id: string }) => `#/files/${user.id}/list`;

describe("start-up", () => {
  test("empty storage: the window is centred, then the sign-in page shows without a title bar", async () => {
    const t = await fresh();
    await t.page.goto(`${base}/`);
    await waitForHash(t.page, "#/usr/sign/in");
    expect(sent(t)).toEqual([center]);
    await expect(titleBar(t).count()).resolves.toBe(0);
    await expect(t.page.locator("[data-page=sign-in]").count()).resolves.toBe(1);
  });

  test("a stored {} counts as signed out", async () => {
    const t = await fresh({ "orvane.softuser": "{}" });
    await t.page.goto(`${base}/`);
    await waitForHash(t.page, "#/usr/sign/in");
    await expect(titleBar(t).count()).resolves.toBe(0);
  });

  test("stored user: centred, passes through home to the file list without a login dispatch", async () => {
    const t = await fresh({ "orvane.softuser": stored(alice) });
    await t.page.goto(`${base}/`);
    await waitForHash(t.page, filesOf(alice));
    await titleBar(t).waitFor();
    expect(sent(t)).toEqual([center]);
    await t.settle();
    // login writes the user record to the console; at a normal start it is not dispatched.
    expect(t.logged.filter((v) => v !== null && typeof v === "object" && "user" in v)).toEqual([]);
    await expect(t.page.locator("[data-page=file-list]").count()).resolves.toBe(1);
  });

  test("the start page waits for the shell's answer to the centre command", async () => {
    const t = await fresh({ "orvane.softuser": stored(alice) });
    await t.page.evaluate(() => sessionStorage.setItem("hold-center", "1"));
    await t.page.goto(`${base}/`);
    await t.page.locator(".MuiCircularProgress-root").waitFor();
    await t.page.waitForTimeout(300);
    expect(await t.page.evaluate(() => location.hash)).toBe("");
    await t.page.evaluate(() => (window as unknown as { __releaseCenter(): void }).__releaseCenter());
    await waitForHash(t.page, filesOf(alice));
  });
});

describe("history and sign-out", () => {
  test("back from the file list lands on home, which passes on to the file list again", async () => {
    const t = await fresh({ "orvane.softuser": stored(alice) });
    await t.page.goto(`${base}/`);
    await waitForHash(t.page, filesOf(alice));
    expect(await historySeen(t.page)).toEqual(["push #/app/0/home", `push ${filesOf(alice)}`]);
    await t.page.getByRole("button", { name: "back" }).click();
    await expect.poll(() => historySeen(t.page)).toHaveLength(4);
    await waitForHash(t.page, filesOf(alice));
    expect((await historySeen(t.page)).slice(2)).toEqual(["pop #/app/0/home", `push ${filesOf(alice)}`]);
    // Going back again from there still never reaches the start page.
    await t.page.goBack();
    await expect.poll(() => historySeen(t.page)).toHaveLength(6);
    await waitForHash(t.page, filesOf(alice));
    expect((await historySeen(t.page)).slice(4)).toEqual(["pop #/app/0/home", `push ${filesOf(alice)}`]);
    expect(sent(t)).toEqual([center]);
  });

  test("Cancel on the sign-out page re-centres the window and returns without a reload", async () => {
    const t = await fresh({ "orvane.softuser": stored(alice) });
    await t.page.goto(`${base}/`);
    await waitForHash(t.page, filesOf(alice));
    const marker = await pageLoadMarker(t.page);
    await t.page.getByRole("button", { name: "user" }).click();
    await t.page.getByRole("menuitem", { name: "Sign Out" }).click();
    await waitForHash(t.page, "#/usr/sign/out");
    await t.page.getByText("SIGN OUT", { exact: true }).waitFor();
    await t.page.getByText("Do you really want to sign out and exit?").waitFor();
    await t.page.getByRole("link", { name: "Cancel" }).click();
    await waitForHash(t.page, filesOf(alice));
    expect(sent(t)).toEqual([center, center]);
    expect(await pageLoadMarker(t.page)).toBe(marker);
  });

  test("Sign Out clears the user, keeps the theme, reloads at / and re-centres", async () => {
    const t = await fresh({
      "orvane.softuser": stored(alice),
      "orvane.theme": "dark",
      "orvane.appcompany": '{"c":1}',
      "orvane.appcompany1": '{"d":2}',
    });
    await t.page.goto(`${base}/#/usr/sign/out`);
    const marker = await pageLoadMarker(t.page);
    await t.page.getByRole("button", { name: "Sign Out" }).click();
    await waitForHash(t.page, "#/usr/sign/in");
    expect(await pageLoadMarker(t.page)).not.toBe(marker);
    expect(await localStorageOf(t.page)).toEqual({ "orvane.theme": "dark" });
    // The reloaded page centred the window (the leaving page may have asked as well).
    expect(sent(t, await pageLoadMarker(t.page))).toEqual([center]);
    await expect(titleBar(t).count()).resolves.toBe(0);
  });
});

describe("title bar", () => {
  test("theme change reloads at the same route in the other theme without centring", async () => {
    const t = await fresh({ "orvane.softuser": stored(alice) });
    await t.page.goto(`${base}/`);
    await waitForHash(t.page, filesOf(alice));
    const lightBar = await titleBar(t).evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(lightBar).toBe("rgb(0, 101, 101)");
    const marker = await pageLoadMarker(t.page);
    await t.page.getByRole("button", { name: "user" }).click();
    await t.page.getByRole("menuitem", { name: "Dark Theme" }).click();
    await t.page.waitForFunction(
      (m) => (window as unknown as { __pageLoadMarker: number }).__pageLoadMarker !== m,
      marker,
    );
    await titleBar(t).waitFor();
    expect(await t.page.evaluate(() => location.hash)).toBe(filesOf(alice));
    expect(await localStorageOf(t.page)).toMatchObject({ "orvane.theme": "dark" });
    expect(sent(t)).toEqual([center]);
    const darkBar = await titleBar(t).evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(darkBar).not.toBe(lightBar);
    await t.page.getByRole("button", { name: "user" }).click();
    await t.page.getByRole("menuitem", { name: "Light Theme" }).waitFor();
  });

  test("minimise and close send their window commands with exactly {label}", async () => {
    const t = await fresh({ "orvane.softuser": stored(alice) });
    await t.page.goto(`${base}/#/files/${alice.id}/list`);
    await titleBar(t).waitFor();
    await t.page.getByRole("button", { name: "minimize" }).click();
    await t.page.getByRole("button", { name: "close" }).click();
    await expect.poll(() => t.calls.length).toBe(2);
    expect(sent(t)).toEqual([
      { cmd: "plugin:window|minimize", payload: { label: "main" }, argc: 2 },
      { cmd: "plugin:window|close", payload: { label: "main" }, argc: 2 },
    ]);
  });

  test("the bar is a drag region and its buttons are not", async () => {
    const t = await fresh({ "orvane.softuser": stored(alice) });
    await t.page.goto(`${base}/#/files/${alice.id}/list`);
    await titleBar(t).waitFor();
    const region = (selector: string) =>
      t.page
        .locator(selector)
        .first()
        .evaluate((el) => getComputedStyle(el).getPropertyValue("app-region"));
    expect(await region("[data-testid=title-bar]")).toBe("drag");
    expect(await region("[aria-label=close]")).toBe("no-drag");
  });

  test("an unknown route leaves the content area empty and the title bar usable", async () => {
    const t = await fresh({ "orvane.softuser": stored(alice) });
    await t.page.goto(`${base}/#/no/such/route`);
    await titleBar(t).waitFor();
    expect(await t.page.locator("main").evaluate((el) => el.childElementCount)).toBe(0);
    await t.page.getByRole("link", { name: "home" }).click();
    await waitForHash(t.page, filesOf(alice));
  });
});
