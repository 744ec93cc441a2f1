// Phone sign-in in a real browser engine against the local stack: the code
// travels through the messaging sink (read back from it) and users are found
// or created in the document-store emulator.
import { collection, getDocs, query, where } from "firebase/firestore/lite";
import type { Route } from "playwright-core";
import { beforeEach, describe, expect, test } from "vitest";
import type { PageSettings } from "../../src/settings/pageSettings";
import { stackInfo } from "../peers/stack";
import { closedPort, historySeen, localStorageOf, seedLocalStorage, waitForHash, type PageUnderTest } from "./harness";
import { withStackPages } from "./stackPages";

const TEXTS = {
  missing: "Phone No is missing",
  failed: "The code could not be sent. Try again.",
  invalid: "Invalid OTP",
  sent: "OTP sent to your whatsapp number",
};

let serial = 0;
const env = withStackPages("signin-test", {
  wipe: false,
  // No code outside the user records that sign-in logs.
  checkLine: (line) => {
    if (!line.includes('"user":')) for (const code of codesSeen) expect(line).not.toContain(code);
  },
});

beforeEach(async () => {
  await fetch(`${stackInfo().sinkUrl}/__sink/messages`, { method: "DELETE" });
  codesSeen.length = 0;
});

/** A phone number no earlier test used. */
function newPhone(): string {
  serial += 1;
  return `49305${String(process.pid % 1000).padStart(3, "0")}${String(Date.now() % 10000).padStart(4, "0")}${serial}`;
}

/** A page on the sign-in form, nobody signed in, pointed at the local stack (or `settings`). */
async function signInPage(settings: PageSettings = stackInfo().settings): Promise<PageUnderTest> {
  const t = await env.open(settings);
  await seedLocalStorage(t, env.base, {});
  await t.page.goto(`${env.base}/`);
  await waitForHash(t.page, "#/usr/sign/in");
  await phoneField(t).waitFor();
  return t;
}

const phoneField = (t: PageUnderTest) => t.page.getByLabel("Phone No");
const codeField = (t: PageUnderTest) => t.page.getByLabel("Enter OTP");
const sendButton = (t: PageUnderTest) => t.page.locator("button", { hasText: /^(SIGN IN|Plese Wait\.\.\.)$/ });
const verifyButton = (t: PageUnderTest) => t.page.getByRole("button", { name: "SIGN-IN", exact: true });
const backButton = (t: PageUnderTest) => t.page.getByRole("button", { name: "BACK", exact: true });
const alerts = (t: PageUnderTest) => t.page.getByRole("alert").allTextContents();
const panelShown = (t: PageUnderTest) => t.page.getByText("VERIFY", { exact: true }).waitFor();

const codesSeen: string[] = [];

interface SinkMessage {
  to: string;
  template: { components: { parameters: { text: string }[] }[] };
}

async function sinkMessages(): Promise<SinkMessage[]> {
  return (await (await fetch(`${stackInfo().sinkUrl}/__sink/messages`)).json()) as SinkMessage[];
}

/** The codes the sink has delivered to `phone`, oldest first, once there are `count` of them. */
async function codesFor(phone: string, count = 1): Promise<string[]> {
  await expect.poll(async () => (await sinkMessages()).filter((m) => m.to === phone).length).toBe(count);
  const codes = (await sinkMessages())
    .filter((m) => m.to === phone)
    .map((m) => m.template.components[0]!.parameters[0]!.text);
  codesSeen.push(...codes);
  return codes;
}

/** The user records stored under `phone`, with their ids. */
async function usersWith(phone: string): Promise<Record<string, unknown>[]> {
  const { settings } = stackInfo();
  const users = collection(env.db, "ORVANE", settings.rootDocumentId, "APP_USERS");
  const found = await getDocs(query(users, where("phoneNo", "==", phone)));
  return found.docs.map((d) => ({ ...d.data(), id: d.id }));
}

async function typePhoneAndSend(t: PageUnderTest, phone: string): Promise<void> {
  await phoneField(t).fill(phone);
  await sendButton(t).click();
}

async function enterCode(t: PageUnderTest, code: string): Promise<void> {
  await codeField(t).fill(code);
  await verifyButton(t).click();
}

/** Signs `phone` in from a fresh page; gives the page and the stored session user. */
async function signInAs(phone: string): Promise<{ t: PageUnderTest; user: Record<string, unknown> }> {
  const t = await signInPage();
  const earlier = (await sinkMessages()).filter((m) => m.to === phone).length;
  await typePhoneAndSend(t, phone);
  await panelShown(t);
  const code = (await codesFor(phone, earlier + 1)).at(-1);
  await enterCode(t, code!);
  await t.page.waitForFunction(() => /^#\/files\/[^/]+\/list$/.test(location.hash));
  await t.page.getByTestId("title-bar").waitFor();
  const user = JSON.parse((await localStorageOf(t.page))["orvane.softuser"]!) as Record<string, unknown>;
  return { t, user };
}

describe("the phone form", () => {
  test("is drawn with its texts in a card that takes half of the grid at the window's width", async () => {
    const t = await signInPage();
    await t.page.getByText("SIGN-IN", { exact: true }).waitFor();
    expect(await sendButton(t).textContent()).toBe("SIGN IN");
    expect(await phoneField(t).getAttribute("type")).toBe("number");
    await expect(t.page.locator(".MuiAvatar-root svg").count()).resolves.toBe(1);
    // 80 % of the 1000 px window, and half of that for the card's column.
    const card = await t.page.locator(".MuiCard-root").boundingBox();
    expect(card!.width).toBeGreaterThan(350);
    expect(card!.width).toBeLessThanOrEqual(400);
    // Pressing Enter in the field sends nothing.
    await phoneField(t).fill(newPhone());
    await phoneField(t).press("Enter");
    expect(await sendButton(t).textContent()).toBe("SIGN IN");
    await expect(t.page.getByText("VERIFY", { exact: true }).count()).resolves.toBe(0);
    await typePhoneAndSend(t, newPhone());
    await panelShown(t);
  });

  test.each([
    ["nothing typed", ""],
    ["text the numeric field does not take as a number", "49-30"],
  ])("%s: the missing-number alert, nothing sent, the button stays enabled", async (_name, typed) => {
    const t = await signInPage();
    await phoneField(t).pressSequentially(typed);
    await sendButton(t).click();
    await expect.poll(() => alerts(t)).toEqual([TEXTS.missing]);
    expect(await sendButton(t).textContent()).toBe("SIGN IN");
    expect(await sendButton(t).isEnabled()).toBe(true);
    expect(await sinkMessages()).toEqual([]);
    // The alert stays when a number is then sent and the form shown again.
    const phone = newPhone();
    await typePhoneAndSend(t, phone);
    await panelShown(t);
    await codesFor(phone);
    await backButton(t).click();
    await phoneField(t).waitFor();
    expect(await phoneField(t).inputValue()).toBe(phone);
    expect(await alerts(t)).toEqual([TEXTS.missing]);
  });
});

describe("failed sends", () => {
  const stack = () => stackInfo().settings;
  test.each([
    {
      name: "the service refuses the token",
      settings: () => ({ ...stack(), messaging: { ...stack().messaging, accessToken: "EAAWrongTokenForTheSink" } }),
      abort: false,
    },
    { name: "no answer (the connection is aborted)", settings: stack, abort: true },
  ])("$name: the form stays with an error and the button enabled", async ({ settings, abort }) => {
    const t = await signInPage(settings());
    if (abort) await t.page.route("**/messages", (route) => route.abort("connectionrefused"));
    const phone = newPhone();
    await typePhoneAndSend(t, phone);
    await expect.poll(() => alerts(t)).toEqual([TEXTS.failed]);
    expect(await sendButton(t).textContent()).toBe("SIGN IN");
    expect(await sendButton(t).isEnabled()).toBe(true);
    expect(await phoneField(t).inputValue()).toBe(phone);
    await expect(t.page.getByText("VERIFY", { exact: true }).count()).resolves.toBe(0);
    await expect(t.page.getByText(TEXTS.sent).count()).resolves.toBe(0);
    expect(await sinkMessages()).toEqual([]);
  });

  test("after a failed send the next one that goes through opens the panel", async () => {
    const t = await signInPage();
    let refuse = true;
    await t.page.route("**/messages", (route) => (refuse ? route.abort("connectionrefused") : route.continue()));
    const phone = newPhone();
    await typePhoneAndSend(t, phone);
    await expect.poll(() => alerts(t)).toEqual([TEXTS.failed]);
    refuse = false;
    await sendButton(t).click();
    await panelShown(t);
    await t.page.getByText(TEXTS.sent).waitFor();
    const [code] = await codesFor(phone);
    await enterCode(t, code!);
    await t.page.waitForFunction(() => /^#\/files\/[^/]+\/list$/.test(location.hash));
  });
});

describe("the code", () => {
  test("wrong entries are refused and kept in the field; the matching code signs in", async () => {
    const t = await signInPage();
    const phone = newPhone();
    await typePhoneAndSend(t, phone);
    await panelShown(t);
    const [code] = await codesFor(phone);
    expect(code).toMatch(/^[12]\d{4}$/);
    const other = code === "21111" ? "11111" : String(Number(code) + 1);
    for (const wrong of ["", ` ${code}`, `${code} `, `0${code}`, other]) {
      await codeField(t).fill(wrong);
      await verifyButton(t).click();
      await expect.poll(() => alerts(t)).toEqual([TEXTS.invalid]);
      expect(await codeField(t).inputValue()).toBe(wrong);
      expect(await verifyButton(t).isEnabled()).toBe(true);
    }
    await enterCode(t, code!);
    await t.page.waitForFunction(() => /^#\/files\/[^/]+\/list$/.test(location.hash));
  });

  test("BACK and a new send replace the code; the panel opens afresh", async () => {
    const t = await signInPage();
    const phone = newPhone();
    await typePhoneAndSend(t, phone);
    await panelShown(t);
    let codes = await codesFor(phone, 1);
    await enterCode(t, "00000");
    await expect.poll(() => alerts(t)).toEqual([TEXTS.invalid]);
    // Send again until the new code differs from the first (equal by chance once in 10,000).
    for (let sends = 2; codes.at(-1) === codes[0]; sends++) {
      await backButton(t).click();
      await phoneField(t).waitFor();
      expect(await phoneField(t).inputValue()).toBe(phone);
      expect(await sendButton(t).textContent()).toBe("SIGN IN");
      await sendButton(t).click();
      await panelShown(t);
      codes = await codesFor(phone, sends);
    }
    expect(await codeField(t).inputValue()).toBe("");
    expect(await alerts(t)).toEqual([]);
    expect(await verifyButton(t).isEnabled()).toBe(true);
    await enterCode(t, codes[0]!);
    await expect.poll(() => alerts(t)).toEqual([TEXTS.invalid]);
    await enterCode(t, codes.at(-1)!);
    await t.page.waitForFunction(() => /^#\/files\/[^/]+\/list$/.test(location.hash));
  });

  test("a store failure after a matching code: nobody is signed in, SIGN-IN stays disabled, BACK still works", async () => {
    const stack = stackInfo().settings;
    const t = await signInPage({
      ...stack,
      cloud: { ...stack.cloud, emulatorHost: `127.0.0.1:${await closedPort()}` },
    });
    const phone = newPhone();
    await typePhoneAndSend(t, phone);
    await panelShown(t);
    const [code] = await codesFor(phone);
    await enterCode(t, code!);
    await expect.poll(() => t.consoleLines.some((l) => l.includes("verifyCode"))).toBe(true);
    expect(await verifyButton(t).isDisabled()).toBe(true);
    expect(await alerts(t)).toEqual([]);
    expect(await t.page.evaluate(() => location.hash)).toBe("#/usr/sign/in");
    expect(await localStorageOf(t.page)).toEqual({});
    await backButton(t).click();
    expect(await phoneField(t).inputValue()).toBe(phone);
    expect(await sendButton(t).isEnabled()).toBe(true);
  });

  test("BACK while a matching code is verified: the form comes back, and the user is signed in all the same", async () => {
    const t = await signInPage();
    const phone = newPhone();
    await typePhoneAndSend(t, phone);
    await panelShown(t);
    const [code] = await codesFor(phone);
    // The store's answer to the lookup of the user waits until the form is back.
    let release!: () => void;
    let holding = true;
    const held = new Promise<void>((reached) => {
      void t.page.route(
        (url) => url.pathname.endsWith(":runQuery"),
        async (route) => {
          if (route.request().method() !== "POST" || !holding) return route.continue();
          holding = false;
          await new Promise<void>((go) => {
            release = go;
            reached();
          });
          await route.continue();
        },
      );
    });
    await enterCode(t, code!);
    await held;
    expect(await verifyButton(t).isDisabled()).toBe(true);
    await backButton(t).click();
    await phoneField(t).waitFor();
    expect(await phoneField(t).inputValue()).toBe(phone);
    expect(await sendButton(t).textContent()).toBe("SIGN IN");
    expect(await sendButton(t).isEnabled()).toBe(true);
    expect(await localStorageOf(t.page)).toEqual({});
    release();
    await t.page.waitForFunction(() => /^#\/files\/[^/]+\/list$/.test(location.hash));
    const stored = JSON.parse((await localStorageOf(t.page))["orvane.softuser"]!) as Record<string, unknown>;
    expect(stored.phoneNo).toBe(phone);
    expect(await usersWith(phone)).toEqual([stored]);
    expect(await sinkMessages()).toHaveLength(1);
  });

  test("a number edited while the send runs: the code goes to, and signs in, the number sent", async () => {
    const t = await signInPage();
    let release!: () => void;
    const held = new Promise<Route>((reached) => {
      void t.page.route("**/messages", async (route) => {
        if (route.request().method() !== "POST") return route.continue();
        await new Promise<void>((go) => {
          release = go;
          reached(route);
        });
        await route.continue();
      });
    });
    const sent = newPhone();
    const edited = newPhone();
    await typePhoneAndSend(t, sent);
    await held;
    expect(await sendButton(t).textContent()).toBe("Plese Wait...");
    expect(await sendButton(t).isDisabled()).toBe(true);
    await phoneField(t).fill(edited);
    release();
    await panelShown(t);
    const [code] = await codesFor(sent);
    expect((await sinkMessages()).map((m) => m.to)).toEqual([sent]);
    await enterCode(t, code!);
    await t.page.waitForFunction(() => /^#\/files\/[^/]+\/list$/.test(location.hash));
    const stored = JSON.parse((await localStorageOf(t.page))["orvane.softuser"]!) as { phoneNo: string };
    expect(stored.phoneNo).toBe(sent);
    expect(await usersWith(sent)).toHaveLength(1);
    expect(await usersWith(edited)).toEqual([]);
  });
});

describe("users", () => {
  test("a new number creates exactly one user and signs in with it; the next sign-in finds it", async () => {
    const phone = newPhone();
    const first = await signInAs(phone);
    const [created, ...more] = await usersWith(phone);
    expect(more).toEqual([]);
    expect(created).toMatchObject({
      phoneNo: phone,
      access: "ADMIN",
      contactName: "",
      validTill: 0,
      updateOn: 0,
      createOn: expect.any(Number),
      lastActive: expect.any(Number),
    });
    expect(Object.keys(created!)).toHaveLength(25);
    // Local storage, the store's slice (logged by login) and the route all carry the new record.
    expect(first.user).toEqual(created);
    await first.t.settle();
    expect(first.t.logged).toContainEqual({ user: created });
    expect(await first.t.page.evaluate(() => location.hash)).toBe(`#/files/${created!.id as string}/list`);
    expect(await historySeen(first.t.page)).toEqual([
      "push #/usr/sign/in",
      "push #/app/0/home",
      `push #/files/${created!.id as string}/list`,
    ]);

    const again = await signInAs(phone);
    expect(again.user).toEqual(created);
    expect(await usersWith(phone)).toEqual([created]);
  });

  test("the same number typed differently is a different user", async () => {
    const phone = newPhone();
    const a = await signInAs(phone);
    const b = await signInAs(`00${phone}`);
    expect(b.user.id).not.toBe(a.user.id);
    expect(await usersWith(phone)).toHaveLength(1);
    expect(await usersWith(`00${phone}`)).toHaveLength(1);
  });
});
