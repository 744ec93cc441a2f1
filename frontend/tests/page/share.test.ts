// The share page in a real browser engine against the local stack: records are seeded
// into the document-store emulator through the real lite client and read back from it.
import { collection, deleteDoc, doc, getDoc, setDoc, type DocumentReference } from "firebase/firestore/lite";
import type { Request, Route } from "playwright-core";
import { describe, expect, test } from "vitest";
import { defaultUser, type AccessName, type FileRecord } from "../../src/records/recordTypes";
import type { PageSettings } from "../../src/settings/pageSettings";
import { stackInfo } from "../peers/stack";
import { closedPort, historySeen, refuseAsStore, seedLocalStorage, waitForHash, type PageUnderTest } from "./harness";
import { withStackPages } from "./stackPages";

const env = withStackPages("share-test");

// ---------------------------------------------------------------- records

type Coll = "APP_USERS" | "OV_FILE_LIST" | "OV_MY_CONTACTS";
const ref = (name: Coll, id: string): DocumentReference =>
  doc(collection(doc(env.db, "ORVANE", stackInfo().settings.rootDocumentId), name), id);
const stored = async <T>(name: Coll, id: string) => (await getDoc(ref(name, id))).data() as T | undefined;

interface User {
  id: string;
  phoneNo: string;
  contactName: string;
}

// User ids as the store makes them: 20 letters and digits.
const user = (tag: string, phoneNo: string, contactName = ""): User => ({
  id: tag.padEnd(20, "0"),
  phoneNo,
  contactName,
});
const ME = user("Owner", "+15550000", "Olga");
const ALICE = user("Alice", "+15550001", "Alice");
const BOB = user("Bob", "+15550002");
const CAROL = user("Carol", "+15550003");
const DAN = user("Dan", "+15550004", "Dan");
const FILE_ID = "SharedFile0000000001";

/** The 24 fields a sign-up stores. */
const userFields = (u: User) => ({
  ...defaultUser,
  contactName: u.contactName,
  phoneNo: u.phoneNo,
  createOn: 1700000000000,
  lastActive: 1700000000000,
});

const grantOf = (u: User): AccessName => ({ id: u.id, uname: u.contactName, phone: u.phoneNo });

async function seedUsers(...users: User[]) {
  for (const u of users) await setDoc(ref("APP_USERS", u.id), userFields(u));
}

/** `owner`'s contact copy of `u`, as a share writes it; `updateOn` orders the list. */
async function seedContact(u: User, owner: User, updateOn = 0, extra: object = {}) {
  await setDoc(ref("OV_MY_CONTACTS", u.id), {
    ...userFields(u),
    iid: u.id + owner.id,
    pid: owner.id,
    updateOn,
    ...extra,
  });
}

async function seedFile(...holders: User[]): Promise<FileRecord> {
  const file: FileRecord = {
    fileName: "quarterly-report.pdf",
    displayName: "Quarterly Report.pdf",
    fileSize: 123456,
    isFile: "Y",
    location: ME.id,
    pid: ME.id,
    access: holders.map((h) => h.id),
    accessNames: holders.map(grantOf),
    updateOn: 1,
    fileLink: "http://127.0.0.1:9/devstoreaccount1/storage/x",
    isActive: "Y",
  };
  await setDoc(ref("OV_FILE_LIST", FILE_ID), file);
  return file;
}

// ---------------------------------------------------------------- the page

const BEFORE = "#/before/share";
const SHARE = `#/files/${FILE_ID}/share`;

const isLookup = (r: Request) =>
  new URL(r.url()).pathname.endsWith(":runQuery") && (r.postData() ?? "").includes('"phoneNo"');
const isFileRead = (r: Request) => new URL(r.url()).pathname.endsWith(":batchGet");

interface SharePage extends PageUnderTest {
  lookups: string[];
  /** Reads of the file record sent, and answers to them. */
  fileReads: { sent: number; answered: number };
}

/**
 * The share page of FILE_ID for `signedIn`, reached from another route (so that going back
 * has somewhere to go); `arrange` runs before the page is shown.
 */
async function showShare(
  signedIn: User = ME,
  settings?: PageSettings,
  arrange?: (t: SharePage) => Promise<unknown>,
): Promise<SharePage> {
  const t = Object.assign(await env.open(settings), { lookups: [] as string[], fileReads: { sent: 0, answered: 0 } });
  t.page.on("request", (r) => {
    if (isLookup(r)) t.lookups.push(r.postData() ?? "");
    if (isFileRead(r)) t.fileReads.sent += 1;
  });
  t.page.on("response", (r) => {
    if (isFileRead(r.request())) t.fileReads.answered += 1;
  });
  await seedLocalStorage(t, env.base, {
    "orvane.softuser": JSON.stringify({ ...userFields(signedIn), id: signedIn.id }),
  });
  await t.page.goto(`${env.base}/${BEFORE}`);
  await t.page.getByTestId("title-bar").waitFor();
  await arrange?.(t);
  await t.page.evaluate((hash) => (location.hash = hash), SHARE);
  return t;
}

/** The share page once the contacts and the file have been read. */
async function openShare(signedIn: User = ME): Promise<SharePage> {
  const t = await showShare(signedIn);
  await expect.poll(() => t.fileReads.answered).toBe(1);
  await idle(t);
  return t;
}

/** Waits until the page shows no progress bar. */
async function idle(t: PageUnderTest) {
  await t.page.getByRole("progressbar").waitFor({ state: "detached" });
}

const field = (t: PageUnderTest) => t.page.getByLabel("Search by Phone No");
const rows = (t: PageUnderTest) => t.page.getByTestId("contact-item");
const rowTexts = (t: PageUnderTest) =>
  rows(t).evaluateAll((els) => els.map((e) => (e as HTMLElement).innerText.replace(/\s+/g, " ").trim()));
const marks = (t: PageUnderTest) =>
  rows(t)
    .locator("input[type=checkbox]")
    .evaluateAll((els) => els.map((e) => (e as HTMLInputElement).checked));
const chips = (t: PageUnderTest) => t.page.locator(".MuiChip-root .MuiChip-label").allInnerTexts();
const shareButton = (t: PageUnderTest) => t.page.getByRole("button", { name: "SHARE", exact: true });

/** Types `text` key by key; the last key's lookup is awaited to its answer. */
async function typeAndAwaitLookup(t: PageUnderTest, text: string) {
  await field(t).pressSequentially(text.slice(0, -1));
  const answer = t.page.waitForResponse((r) => isLookup(r.request()));
  await field(t).press(text.slice(-1));
  await answer;
  await idle(t);
}

/** Every console.log object of the page under `key`, after all earlier messages have arrived. */
async function loggedUnder(t: PageUnderTest, key: string): Promise<unknown[]> {
  const barrier = `barrier-${Math.random()}`;
  await t.page.evaluate((b) => console.log({ barrier: b }), barrier);
  await expect
    .poll(async () => {
      await t.settle();
      return t.logged.some((v) => (v as { barrier?: string } | null)?.barrier === barrier);
    })
    .toBe(true);
  return t.logged
    .filter((v): v is Record<string, unknown> => typeof v === "object" && v !== null && key in v)
    .map((v) => v[key]);
}

// ---------------------------------------------------------------- tests

describe("what the page shows", () => {
  test("the file with one chip per grant, and the contacts newest first", async () => {
    await seedUsers(ME, ALICE, BOB, CAROL);
    await seedFile(ME, BOB, ALICE);
    await seedContact(ALICE, ME, 0);
    await seedContact(CAROL, ME, 0);
    await seedContact(BOB, ME, 5);
    await seedContact(DAN, ALICE, 9); // another owner's contact
    const t = await openShare();
    await expect(t.page.getByTestId("file-name").innerText()).resolves.toBe("quarterly-report.pdf");
    await expect(t.page.getByTestId("file-size").innerText()).resolves.toBe("123456");
    // A name when there is one, else the phone number; each with a delete icon that revokes nothing.
    expect(await chips(t)).toEqual(["Olga", BOB.phoneNo, "Alice"]);
    expect(await t.page.locator(".MuiChip-root [data-testid=DeleteIcon]").count()).toBe(3);
    await t.page.locator(".MuiChip-root [data-testid=DeleteIcon]").first().click();
    expect(await chips(t)).toEqual(["Olga", BOB.phoneNo, "Alice"]);
    // Equal times list by user id descending.
    expect(await rowTexts(t)).toEqual([BOB.phoneNo, CAROL.phoneNo, `A Alice ${ALICE.phoneNo}`]);
    // Without a name: the person figure in place of an initial.
    expect(await rows(t).nth(0).locator("[data-testid=PersonIcon]").count()).toBe(1);
    expect(await rows(t).nth(2).locator(".MuiAvatar-root").innerText()).toBe("A");
    expect(await marks(t)).toEqual([false, false, false]);
    await t.page.getByText("SHARE TO", { exact: true }).waitFor();
    expect(await t.page.getByRole("button", { name: "search" }).count()).toBe(1);
  });

  test("no record under the id: the empty file card", async () => {
    await seedUsers(ME, ALICE);
    await seedContact(ALICE, ME);
    const t = await openShare();
    await expect(t.page.getByTestId("file-name").innerText()).resolves.toBe("");
    await expect(t.page.getByTestId("file-size").innerText()).resolves.toBe("0");
    expect(await chips(t)).toEqual([]);
    expect(await rows(t).count()).toBe(1);
  });

  test("a long contact list scrolls inside its card, so SHARE stays in the window", async () => {
    await seedUsers(ME);
    await seedFile(ME);
    for (let i = 10; i < 30; i += 1) await seedContact(user(`Many${i}`, `+1666${i}`, `Many ${i}`), ME, i);
    const t = await openShare();
    expect(await rows(t).count()).toBe(20);
    const button = (await shareButton(t).boundingBox())!;
    const height = await t.page.evaluate(() => window.innerHeight);
    expect(button.y + button.height).toBeLessThanOrEqual(height);
    await rows(t).nth(19).scrollIntoViewIfNeeded();
    await rows(t).nth(19).click();
    expect((await marks(t)).indexOf(true)).toBe(19);
  });
});

describe("search", () => {
  test("8 characters look nothing up; the 9th runs one lookup of the text as typed, and its hit goes first", async () => {
    const NINE = user("Nine", "+15550199"); // 9 characters
    await seedUsers(ME, ALICE, NINE);
    await seedContact(ALICE, ME);
    const t = await openShare();
    await typeAndAwaitLookup(t, NINE.phoneNo);
    expect(t.lookups).toHaveLength(1);
    expect(t.lookups[0]).toContain(`{"stringValue":"${NINE.phoneNo}"}`);
    expect(await rowTexts(t)).toEqual([NINE.phoneNo, `A Alice ${ALICE.phoneNo}`]);
    // Each further character runs one more; a text nobody has changes nothing.
    await typeAndAwaitLookup(t, "0");
    expect(t.lookups).toHaveLength(2);
    expect(await rowTexts(t)).toEqual([NINE.phoneNo, `A Alice ${ALICE.phoneNo}`]);
  });

  test("overlapping lookups: each hit is tested against the list as it is when its answer arrives", async () => {
    const NINE = user("Nine", "+15550199");
    const TEN = user("Ten", "+155501990");
    await seedUsers(ME, NINE, TEN);
    const t = await openShare();
    // The lookups reach the store only once all three have been sent, so every answer
    // arrives after every lookup started.
    const held: Route[] = [];
    await t.page.route(
      (url) => url.pathname.endsWith(":runQuery"),
      async (route) => {
        if (route.request().method() !== "POST") return route.continue();
        held.push(route);
        if (held.length === 3) for (const r of held) await r.continue();
      },
    );
    let answers = 0;
    t.page.on("response", (r) => {
      if (isLookup(r.request())) answers += 1;
    });
    await field(t).pressSequentially(NINE.phoneNo); // finds NINE
    await field(t).press("0"); // finds TEN
    await field(t).press("Backspace"); // finds NINE again
    await expect.poll(() => answers).toBe(3);
    await idle(t);
    expect(t.lookups).toHaveLength(3);
    expect((await rowTexts(t)).sort()).toEqual([NINE.phoneNo, TEN.phoneNo].sort());
  });

  test("a hit whose phone number is listed already leaves the list as it is", async () => {
    const contact = user("Listed", "+15550777");
    await seedUsers(ME, ALICE, contact);
    await seedContact(ALICE, ME, 1);
    await seedContact(contact, ME, 0);
    const t = await openShare();
    const before = await rowTexts(t);
    expect(before).toHaveLength(2);
    await typeAndAwaitLookup(t, contact.phoneNo);
    expect(t.lookups).toHaveLength(1);
    expect(await rowTexts(t)).toEqual(before);
  });
});

describe("sharing", () => {
  test("the mark is a position: a hit put first takes it, and SHARE shares with that person", async () => {
    await seedUsers(ME, ALICE, BOB, CAROL);
    await seedFile(ME);
    await seedContact(ALICE, ME, 2);
    await seedContact(BOB, ME, 1);
    const t = await openShare();
    await rows(t).nth(0).click();
    expect(await marks(t)).toEqual([true, false]);
    await typeAndAwaitLookup(t, CAROL.phoneNo);
    expect(await rowTexts(t)).toEqual([CAROL.phoneNo, `A Alice ${ALICE.phoneNo}`, BOB.phoneNo]);
    expect(await marks(t)).toEqual([true, false, false]);
    await shareButton(t).click();
    await waitForHash(t.page, BEFORE);
    const file = (await stored<FileRecord>("OV_FILE_LIST", FILE_ID))!;
    expect(file.access).toEqual([ME.id, CAROL.id]);
    expect(file.accessNames).toEqual([grantOf(ME), grantOf(CAROL)]);
    expect(await stored("OV_MY_CONTACTS", CAROL.id)).toEqual({
      ...userFields(CAROL),
      iid: CAROL.id + ME.id,
      pid: ME.id,
    });
    expect(await loggedUnder(t, "contact")).toEqual([expect.objectContaining({ id: CAROL.id })]);
  });

  test("SHARE with nobody marked does nothing", async () => {
    await seedUsers(ME, ALICE);
    await seedFile(ME);
    await seedContact(ALICE, ME);
    const t = await openShare();
    const moves = await historySeen(t.page);
    await shareButton(t).click();
    expect(await loggedUnder(t, "contact")).toEqual([]);
    expect(await loggedUnder(t, "file")).toEqual([]);
    expect(await historySeen(t.page)).toEqual(moves);
    expect(await t.page.evaluate(() => location.hash)).toBe(SHARE);
    expect((await stored<FileRecord>("OV_FILE_LIST", FILE_ID))!.updateOn).toBe(1);
  });

  test("sharing with someone who has access already keeps the lists, refreshes the time and the contact, and goes back", async () => {
    await seedUsers(ME, ALICE);
    const before = await seedFile(ME, ALICE);
    await seedContact(ALICE, ME, 0, { stale: "a field of an older copy" });
    const t = await openShare();
    await rows(t).nth(0).click();
    const clicked = Date.now();
    await shareButton(t).click();
    await waitForHash(t.page, BEFORE);
    expect((await historySeen(t.page)).at(-1)).toBe(`pop ${BEFORE}`);
    const after = (await stored<FileRecord>("OV_FILE_LIST", FILE_ID))!;
    expect(after).toEqual({ ...before, updateOn: after.updateOn });
    expect(after.updateOn).toBeGreaterThanOrEqual(clicked);
    expect(await stored("OV_MY_CONTACTS", ALICE.id)).toEqual({
      ...userFields(ALICE),
      iid: ALICE.id + ME.id,
      pid: ME.id,
    });
    expect(await loggedUnder(t, "update")).toEqual([FILE_ID]);
  });

  test("a share the store refuses (the record removed meanwhile) keeps the page, its mark and its chips", async () => {
    await seedUsers(ME, ALICE);
    await seedFile(ME);
    await seedContact(ALICE, ME, 0);
    const t = await openShare();
    await deleteDoc(ref("OV_FILE_LIST", FILE_ID));
    await rows(t).nth(0).click();
    await shareButton(t).click();
    await expect.poll(() => loggedUnder(t, "update")).toEqual([0]);
    expect(t.consoleLines.some((l) => l.startsWith("error:") && l.includes("updateAccess"))).toBe(true);
    expect(await t.page.evaluate(() => location.hash)).toBe(SHARE);
    expect(await marks(t)).toEqual([true]);
    expect(await chips(t)).toEqual(["Olga"]);
    expect(await stored("OV_FILE_LIST", FILE_ID)).toBeUndefined();
    // The contact copy is not rewritten: it still has the time it was seeded with.
    expect((await stored<{ updateOn: number }>("OV_MY_CONTACTS", ALICE.id))!.updateOn).toBe(0);
    expect(await loggedUnder(t, "contact")).toHaveLength(1);
  });

  test("two pages sharing one file at once both keep their grant", async () => {
    await seedUsers(ME, ALICE, BOB);
    await seedFile(ME);
    await seedContact(ALICE, ME, 2);
    await seedContact(BOB, ME, 1);
    const first = await openShare();
    const second = await openShare();
    await rows(first).nth(0).click();
    await rows(second).nth(1).click();
    // Both pages loaded the file before either share starts.
    await Promise.all([shareButton(first).click(), shareButton(second).click()]);
    await Promise.all([waitForHash(first.page, BEFORE), waitForHash(second.page, BEFORE)]);
    const file = (await stored<FileRecord>("OV_FILE_LIST", FILE_ID))!;
    expect(file.access[0]).toBe(ME.id);
    expect([...file.access].sort()).toEqual([ME.id, ALICE.id, BOB.id].sort());
    expect(file.accessNames.map((n) => n.id)).toEqual(file.access);
    expect(file.accessNames).toEqual(expect.arrayContaining([grantOf(ME), grantOf(ALICE), grantOf(BOB)]));
  });
});

describe("records of any size", () => {
  /** Generous, for the one-off work of a large record on a busy machine; no figure is checked. */
  const LARGE = { timeout: 45_000 };

  /** Whether `box` lies inside the 1000 x 650 window. */
  const inWindow = (box: { x: number; y: number; width: number; height: number } | null) =>
    box !== null && box.x >= 0 && box.y >= 0 && box.x + box.width <= 1000 && box.y + box.height <= 650;

  test("100,000 grants: the cards draw with the first chips, the window answers, the rest scroll into view, and a share keeps every grant", async () => {
    // Short ids without names (as another client may write them), so that the record fits the
    // store's document limit; the first and the last grant have names.
    const ids = [ME.id, ...Array.from({ length: 99_998 }, (_, i) => String(i).padStart(8, "0")), ALICE.id];
    await seedUsers(ME, ALICE, BOB);
    const file = await seedFile(ME);
    await setDoc(ref("OV_FILE_LIST", FILE_ID), { ...file, access: ids, accessNames: [grantOf(ME), grantOf(ALICE)] });
    await seedContact(BOB, ME);
    const t = await showShare();
    await t.page.locator(".MuiChip-label", { hasText: "Olga" }).waitFor(LARGE);
    expect((await chips(t)).slice(0, 3)).toEqual(["Olga", "", ""]);
    await idle(t);
    await t.page.getByTestId("file-name").waitFor();
    expect(inWindow(await field(t).boundingBox())).toBe(true);
    expect(inWindow(await shareButton(t).boundingBox())).toBe(true);
    // The page takes input, and the title bar's close still sends its command.
    await field(t).fill("+1555", LARGE);
    expect(await field(t).inputValue()).toBe("+1555");
    await t.page.getByRole("button", { name: "close" }).click(LARGE);
    await expect.poll(() => t.calls.some((c) => c.cmd === "plugin:window|close"), LARGE).toBe(true);
    // The chip area scrolls to the last grant.
    await t.page.getByTestId("grant-chips").evaluate((box) => box.scrollTo(0, box.scrollHeight));
    await t.page.locator(".MuiChip-label", { hasText: "Alice" }).waitFor(LARGE);
    expect((await chips(t)).at(-1)).toBe("Alice");

    await rows(t).nth(0).click(LARGE);
    await shareButton(t).click(LARGE);
    await t.page.waitForFunction((h) => location.hash === h, BEFORE, LARGE);
    const after = (await stored<FileRecord>("OV_FILE_LIST", FILE_ID))!;
    expect(after.access).toEqual([...ids, BOB.id]);
    expect(after.accessNames).toHaveLength(100_001);
    expect(after.accessNames[0]).toEqual(grantOf(ME));
    expect(after.accessNames[1]).toEqual({ id: "00000000", uname: "", phone: "" });
    expect(after.accessNames.slice(-2)).toEqual([grantOf(ALICE), grantOf(BOB)]);
  });

  test.each([
    ["without blanks", "Quarterly_Report_2025_".repeat(10_000).slice(0, 200_000)],
    ["of words", "Quarterly report 2025 ".repeat(10_000).slice(0, 200_000)],
  ])(
    "a 200,000-character name %s: the search field and SHARE stay in the window, and SHARE shares",
    async (_, name) => {
      await seedUsers(ME, ALICE);
      const file = await seedFile(ME);
      await setDoc(ref("OV_FILE_LIST", FILE_ID), { ...file, fileName: name });
      await seedContact(ALICE, ME);
      const t = await openShare();
      // The whole name is on the card, within a bounded height.
      expect(await t.page.getByTestId("file-name").evaluate((e) => e.textContent)).toBe(name);
      expect(await chips(t)).toEqual(["Olga"]);
      expect(inWindow(await field(t).boundingBox())).toBe(true);
      expect(inWindow(await shareButton(t).boundingBox())).toBe(true);
      expect(inWindow(await rows(t).nth(0).boundingBox())).toBe(true);
      await rows(t).nth(0).click();
      await shareButton(t).click();
      await waitForHash(t.page, BEFORE);
      expect((await stored<FileRecord>("OV_FILE_LIST", FILE_ID))!.access).toEqual([ME.id, ALICE.id]);
    },
  );
});

describe("records written by another client", () => {
  test.each([
    // `row` is the contact's row as read; `grant` the name and phone its share writes.
    {
      name: "contactName is a map",
      fault: { contactName: { first: "Bob" } },
      row: BOB.phoneNo,
      grant: ["", BOB.phoneNo],
    },
    { name: "contactName is a list", fault: { contactName: ["B", "o"] }, row: BOB.phoneNo, grant: ["", BOB.phoneNo] },
    { name: "phoneNo is a map", fault: { contactName: "Bob", phoneNo: { n: 1 } }, row: "B Bob", grant: ["Bob", ""] },
    { name: "phoneNo is a number", fault: { phoneNo: 15550002 }, row: "", grant: ["", ""] },
    { name: "updateOn is text", fault: { updateOn: "later" }, row: BOB.phoneNo, grant: ["", BOB.phoneNo] },
  ])("a contact whose $name is listed with the text it has, and can be shared with", async ({ fault, row, grant }) => {
    await seedUsers(ME, ALICE, BOB);
    await seedFile(ME);
    await seedContact(ALICE, ME, 1);
    await seedContact(BOB, ME, 0, fault);
    const t = await openShare();
    await t.page.getByTestId("title-bar").waitFor();
    const listed = await rowTexts(t);
    expect([...listed].sort()).toEqual([`A Alice ${ALICE.phoneNo}`, row].sort());
    await rows(t).nth(listed.indexOf(row)).click();
    await shareButton(t).click();
    await waitForHash(t.page, BEFORE);
    const file = (await stored<FileRecord>("OV_FILE_LIST", FILE_ID))!;
    expect(file.access).toEqual([ME.id, BOB.id]);
    expect(file.accessNames[1]).toEqual({ id: BOB.id, uname: grant[0], phone: grant[1] });
  });

  test("a user found by the search whose contactName is a map is listed by phone number; the contact copy is typed", async () => {
    const NINE = user("Nine", "+15550199");
    await seedUsers(ME, ALICE);
    await seedFile(ME);
    const faults = { contactName: { first: "Nine" }, companyName: { a: 1 }, validTill: "soon", createOn: null };
    await setDoc(ref("APP_USERS", NINE.id), { ...userFields(NINE), ...faults });
    await seedContact(ALICE, ME);
    const t = await openShare();
    await typeAndAwaitLookup(t, NINE.phoneNo);
    expect(await rowTexts(t)).toEqual([NINE.phoneNo, `A Alice ${ALICE.phoneNo}`]);
    expect(await rows(t).nth(0).locator("[data-testid=PersonIcon]").count()).toBe(1);

    await rows(t).nth(0).click();
    await shareButton(t).click();
    await waitForHash(t.page, BEFORE);
    // Each field of the wrong type is written with its default, not copied on.
    expect(await stored("OV_MY_CONTACTS", NINE.id)).toEqual({
      ...userFields(NINE),
      contactName: "",
      companyName: "",
      validTill: 0,
      createOn: 0,
      iid: NINE.id + ME.id,
      pid: ME.id,
    });
  });

  test("a stored grant without uname and phone: the share keeps the owner, that grant and the new person", async () => {
    await seedUsers(ME, ALICE, CAROL);
    const file = await seedFile(ME);
    await setDoc(ref("OV_FILE_LIST", FILE_ID), {
      ...file,
      access: [ME.id, CAROL.id],
      accessNames: [grantOf(ME), { id: CAROL.id }],
    });
    await seedContact(ALICE, ME);
    const t = await openShare();
    expect(await chips(t)).toEqual(["Olga", ""]);
    await rows(t).nth(0).click();
    await shareButton(t).click();
    await waitForHash(t.page, BEFORE);
    const after = (await stored<FileRecord>("OV_FILE_LIST", FILE_ID))!;
    expect(after.access).toEqual([ME.id, CAROL.id, ALICE.id]);
    expect(after.accessNames).toEqual([grantOf(ME), { id: CAROL.id, uname: "", phone: "" }, grantOf(ALICE)]);
  });
});

describe("when the store fails", () => {
  /** Gives the page time to go on, where it must not, after a failure it has received. */
  const settleAfterFailure = (t: PageUnderTest) => t.page.waitForTimeout(500);
  const bar = (t: PageUnderTest) => t.page.getByRole("progressbar");

  test.each([
    { name: "cannot be reached", unreachable: true },
    { name: "refuses the query (no index)", unreachable: false },
  ])(
    "the contacts cannot be read, the store $name: the bar stays, the file is not read, both cards stay empty",
    async ({ unreachable }) => {
      await seedUsers(ME, ALICE);
      await seedFile(ME, ALICE);
      await seedContact(ALICE, ME);
      const stack = stackInfo().settings;
      let queries = 0;
      const t = unreachable
        ? await showShare(ME, { ...stack, cloud: { ...stack.cloud, emulatorHost: `127.0.0.1:${await closedPort()}` } })
        : await showShare(ME, stack, (page) =>
            page.page.route(
              (url) => url.pathname.endsWith(":runQuery"),
              (route) => (route.request().method() === "POST" ? refuseAsStore(route) : route.continue()),
            ),
          );
      const ended = (r: Request) => {
        if (new URL(r.url()).pathname.endsWith(":runQuery") && r.method() === "POST") queries += 1;
      };
      t.page.on("requestfailed", ended);
      t.page.on("requestfinished", ended);
      await expect.poll(() => queries).toBe(1);
      await settleAfterFailure(t);
      expect(await bar(t).count()).toBe(1);
      expect(t.fileReads.sent).toBe(0);
      expect(await t.page.getByTestId("file-name").innerText()).toBe("");
      expect(await t.page.getByTestId("file-size").innerText()).toBe("0");
      expect(await chips(t)).toEqual([]);
      expect(await rows(t).count()).toBe(0);
      expect(await t.page.getByRole("alert").count()).toBe(0);
      expect(await t.page.evaluate(() => location.hash)).toBe(SHARE);
      await t.page.getByTestId("title-bar").waitFor();
    },
  );

  test("a lookup that fails: the list stays, and the bar stays on until a later change of the text ends", async () => {
    const NINE = user("Nine", "+15550199");
    await seedUsers(ME, ALICE, NINE);
    await seedFile(ME);
    await seedContact(ALICE, ME);
    const t = await openShare();
    let refuse = true;
    await t.page.route(
      (url) => url.pathname.endsWith(":runQuery"),
      (route) => (refuse && isLookup(route.request()) ? route.abort("connectionrefused") : route.continue()),
    );
    const failed = t.page.waitForEvent("requestfailed", (r) => isLookup(r));
    await field(t).pressSequentially(NINE.phoneNo);
    await failed;
    await settleAfterFailure(t);
    expect(await bar(t).count()).toBe(1);
    expect(await rowTexts(t)).toEqual([`A Alice ${ALICE.phoneNo}`]);
    expect(await t.page.getByRole("alert").count()).toBe(0);
    expect(await t.page.evaluate(() => location.hash)).toBe(SHARE);
    // 8 characters look nothing up, and the change ends the bar.
    refuse = false;
    await field(t).press("Backspace");
    await idle(t);
    expect(t.lookups).toHaveLength(1);
    expect(await rowTexts(t)).toEqual([`A Alice ${ALICE.phoneNo}`]);
    // The next lookup goes through.
    await typeAndAwaitLookup(t, NINE.phoneNo.slice(-1));
    expect(await rowTexts(t)).toEqual([NINE.phoneNo, `A Alice ${ALICE.phoneNo}`]);
  });

  test("the contact copy cannot be written: the grant stays, the page stays, and SHARE works again", async () => {
    await seedUsers(ME, ALICE);
    await seedFile(ME);
    await seedContact(ALICE, ME, 0, { stale: "a field of an older copy" });
    const t = await openShare();
    let refuse = true;
    let refused = 0;
    await t.page.route(
      (url) => url.pathname.endsWith(":commit"),
      async (route) => {
        if (!refuse || !(route.request().postData() ?? "").includes("OV_MY_CONTACTS")) return route.continue();
        refused += 1;
        await refuseAsStore(route, {
          status: 403,
          reason: "PERMISSION_DENIED",
          message: "Missing or insufficient permissions.",
        });
      },
    );
    await rows(t).nth(0).click();
    await shareButton(t).click();
    await expect.poll(() => refused).toBe(1);
    await settleAfterFailure(t);
    expect(await t.page.evaluate(() => location.hash)).toBe(SHARE);
    expect(await marks(t)).toEqual([true]);
    expect(await t.page.getByRole("alert").count()).toBe(0);
    const file = (await stored<FileRecord>("OV_FILE_LIST", FILE_ID))!;
    expect(file.accessNames).toEqual([grantOf(ME), grantOf(ALICE)]);
    expect(await stored("OV_MY_CONTACTS", ALICE.id)).toMatchObject({ stale: "a field of an older copy" });

    refuse = false;
    await shareButton(t).click();
    await waitForHash(t.page, BEFORE);
    expect((await stored<FileRecord>("OV_FILE_LIST", FILE_ID))!.access).toEqual([ME.id, ALICE.id]);
    expect(await stored("OV_MY_CONTACTS", ALICE.id)).toEqual({
      ...userFields(ALICE),
      iid: ALICE.id + ME.id,
      pid: ME.id,
    });
  });
});
