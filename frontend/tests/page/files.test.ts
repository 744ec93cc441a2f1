// The file list and the upload page in a real browser engine against the local stack:
// records are seeded into and read back from the document-store emulator through the real
// lite client, blobs are read back from Azurite.
import { randomBytes } from "node:crypto";
import {
  collection,
  doc,
  getDoc,
  getDocs,
  query,
  setDoc,
  where,
  type DocumentReference,
} from "firebase/firestore/lite";
import type { Route } from "playwright-core";
import { describe, expect, test } from "vitest";
import { taggedFileName, uploaderFileName } from "../../src/blob/storedNames";
import type { FileRecord } from "../../src/records/recordTypes";
import type { PageSettings } from "../../src/settings/pageSettings";
// @ts-expect-error -- plain JavaScript module of the local stack, without types
import { mintContainerSas as mintUntypedSas } from "../../../services/blob.mjs";
import { stackInfo } from "../peers/stack";
import { closedPort, refuseAsStore, seedLocalStorage, waitForHash, type PageUnderTest } from "./harness";
import { withStackPages } from "./stackPages";

const mintContainerSas = mintUntypedSas as (window: { startsOn: Date; expiresOn: Date }) => string;

// The page and this file share a zone east of Greenwich with a half-hour offset.
process.env.TZ = "Asia/Kolkata";
const ist = (y: number, mo: number, d: number, h: number, mi: number) => Date.UTC(y, mo - 1, d, h, mi) - 330 * 60_000;

const env = withStackPages("files-test");

// ---------------------------------------------------------------- records and blobs

const files = () => collection(doc(env.db, "ORVANE", stackInfo().settings.rootDocumentId), "OV_FILE_LIST");
const userRef = (id: string): DocumentReference =>
  doc(collection(doc(env.db, "ORVANE", stackInfo().settings.rootDocumentId), "APP_USERS"), id);

type Stored = FileRecord & { id: string };

async function storedFile(id: string): Promise<Stored> {
  const snap = await getDoc(doc(files(), id));
  return { ...(snap.data() as FileRecord), id };
}

async function filesAt(location: string, fileName: string): Promise<Stored[]> {
  const result = await getDocs(query(files(), where("location", "==", location), where("fileName", "==", fileName)));
  return result.docs.map((d) => ({ ...(d.data() as FileRecord), id: d.id }));
}

async function seedFile(id: string, record: Partial<FileRecord>): Promise<void> {
  await setDoc(doc(files(), id), record);
}

interface User {
  id: string;
  phoneNo: string;
  contactName: string;
}

const ann: User = { id: "AnnUserId00000000001", phoneNo: "+15550201", contactName: "Ann" };
const bob: User = { id: "BobUserId00000000002", phoneNo: "+15550202", contactName: "" };

async function seedUser(user: User): Promise<void> {
  const { id, ...fields } = user;
  await setDoc(userRef(id), { ...fields, createOn: 1, lastActive: 1, updateOn: 0 });
}

const link = (blobName: string) => {
  const { blob } = stackInfo().settings;
  return `${blob.endpoint}/${blob.containerName}/${blobName}`;
};

async function readBlob(blobName: string): Promise<{ status: number; bytes: Buffer }> {
  const res = await fetch(`${link(blobName)}?${stackInfo().settings.blob.sasToken}`);
  return { status: res.status, bytes: Buffer.from(await res.arrayBuffer()) };
}

// ---------------------------------------------------------------- the page

/** A folder `fileName` at Ann's top level, only hers. */
const seedTopFolder = (id: string, fileName: string) =>
  seedFile(id, {
    isFile: "N",
    fileName,
    location: ann.id,
    pid: ann.id,
    access: [ann.id],
    accessNames: [],
    updateOn: 1,
    isActive: "Y",
  });

/** A page signed in as `user` (stored in the page's local storage and as a user record). */
async function signedIn(user: User, settings?: PageSettings): Promise<PageUnderTest> {
  await seedUser(user);
  const t = await env.open(settings);
  // Steps back in history are recorded when the page asks for them, before the engine moves.
  await t.context.addInitScript(() => {
    const go = history.go.bind(history);
    history.go = (delta?: number) => {
      (window as unknown as { __steps: number[] }).__steps.push(delta ?? 0);
      go(delta);
    };
    (window as unknown as { __steps: number[] }).__steps = [];
  });
  await seedLocalStorage(t, env.base, { "orvane.softuser": JSON.stringify(user) });
  return t;
}

const steps = (t: PageUnderTest) => t.page.evaluate(() => (window as unknown as { __steps: number[] }).__steps);

/** The list of `pid`, then its "Add" button: the upload page of the same `pid`. */
async function uploadPageFromList(t: PageUnderTest, pid: string): Promise<void> {
  await t.page.goto(`${env.base}/#/files/${pid}/list`);
  await t.page.getByRole("button", { name: "Add" }).click();
  await waitForHash(t.page, `#/files/${pid}/up`);
  await t.page.getByText("Upload File").waitFor();
}

async function pick(t: PageUnderTest, name: string, bytes: Buffer, mimeType = "application/octet-stream") {
  await t.page.locator("input[type=file]").setInputFiles({ name, mimeType, buffer: bytes });
}

/** Waits until the page has saved the upload's record and gone back to the list. */
async function uploaded(t: PageUnderTest, pid: string): Promise<void> {
  await waitForHash(t.page, `#/files/${pid}/list`);
  await t.settle();
  expect(t.logged).toContain("file uploaded successfully");
}

const loggedFile = (t: PageUnderTest) =>
  (t.logged.find((v) => typeof v === "object" && v !== null && "file" in v) as { file: FileRecord } | undefined)?.file;

/** The rows of the table as the user reads them. */
async function rowsOf(t: PageUnderTest): Promise<string[][]> {
  return t.page
    .locator("tbody tr")
    .evaluateAll((rows) =>
      rows.map((r) => [...r.querySelectorAll("th, td")].map((c) => (c as HTMLElement).innerText.trim())),
    );
}

const bytes = (n: number, seed = 1) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 31 + seed) & 0xff));

/** A top-level file of Ann's as an upload stores it, with `fields` changed. */
const shared = (fields: Partial<FileRecord>): Partial<FileRecord> => ({
  fileName: "x",
  isFile: "Y",
  location: ann.id,
  pid: ann.id,
  access: [ann.id],
  accessNames: [{ id: ann.id, uname: "Ann", phone: ann.phoneNo }],
  fileLink: link(`${ann.id}/x`),
  isActive: "Y",
  ...fields,
});

// ---------------------------------------------------------------- tests

/** What the page says when the store gave no answer that says whether it took a new file's record. */
const MAY_STILL_APPEAR =
  "The file was stored, but the file list gave no answer: it may still appear in the list. If it does not, upload it again.";

describe("upload", () => {
  test("at the top level: the blob under the user's id, a record of exactly eleven fields, then back to the list", async () => {
    const t = await signedIn(ann);
    await uploadPageFromList(t, ann.id);
    const content = bytes(3000);
    const before = Date.now();
    await pick(t, "Notes 1.TXT", content, "text/plain");
    await uploaded(t, ann.id);

    const [record, ...others] = await filesAt(ann.id, "notes-1.txt");
    expect(others).toEqual([]);
    const { id, ...fields } = record!;
    const expected = {
      fileName: "notes-1.txt",
      displayName: "Notes 1.TXT",
      fileSize: 3000,
      isFile: "Y",
      location: ann.id,
      pid: ann.id,
      access: [ann.id],
      accessNames: [{ id: ann.id, uname: "Ann", phone: ann.phoneNo }],
      updateOn: fields.updateOn,
      fileLink: link(`${ann.id}/notes-1.txt`),
      isActive: "Y",
    };
    expect(fields).toEqual(expected);
    expect(fields.updateOn).toBeGreaterThanOrEqual(before);
    // The record as the page built it: the same fields in this order.
    expect(Object.keys(loggedFile(t)!)).toEqual(Object.keys(expected));
    expect((await readBlob(`${ann.id}/notes-1.txt`)).bytes.equals(content)).toBe(true);
    expect(await steps(t)).toEqual([-1]);

    // The list read anew shows the file first, with its own download address and share page.
    await t.page.locator("tbody tr").first().waitFor();
    expect((await rowsOf(t))[0]!.slice(0, 3)).toEqual([
      "Notes 1.TXT",
      expect.stringMatching(/^\d\d-\d\d-\d{4} \d{1,2}:\d\d$/),
      "2.93 KB",
    ]);
    const download = t.page.locator("tbody tr").first().locator("a");
    expect(await download.getAttribute("href")).toBe(
      `${link(`${ann.id}/notes-1.txt`)}?${stackInfo().settings.blob.sasToken}`,
    );
    expect(await download.getAttribute("target")).toBeNull();
    await t.page.locator("tbody tr").first().getByRole("button", { name: "share" }).click();
    await waitForHash(t.page, `#/files/${id}/share`);
  });

  test("while the blob goes, the card shows the name as picked and a bar from 0; an empty file is stored too", async () => {
    const t = await signedIn(bob);
    await uploadPageFromList(t, bob.id);
    let hold: Route | undefined;
    await t.page.route(`${stackInfo().settings.blob.endpoint}/**`, (route) => {
      hold = route;
    });
    await pick(t, "Résumé 2.docx", Buffer.alloc(0), "");
    await t.page.getByText("Uploading: Résumé 2.docx").waitFor();
    expect(await t.page.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("0");
    await expect.poll(() => hold !== undefined).toBe(true);
    await hold!.continue();
    await uploaded(t, bob.id);
    const [record] = await filesAt(bob.id, "rsum-2.docx");
    expect(record).toMatchObject({
      displayName: "Résumé 2.docx",
      fileSize: 0,
      accessNames: [{ id: bob.id, uname: "", phone: bob.phoneNo }],
    });
    expect((await readBlob(`${bob.id}/rsum-2.docx`)).status).toBe(200);
  });

  test("a re-upload of the same name changes only link, size and time", async () => {
    const old: FileRecord = {
      fileName: "notes-1.txt",
      displayName: "NOTES  1.txt",
      fileSize: 1,
      isFile: "Y",
      location: ann.id,
      pid: ann.id,
      access: [ann.id, bob.id],
      accessNames: [
        { id: ann.id, uname: "Ann", phone: ann.phoneNo },
        { id: bob.id, uname: "", phone: bob.phoneNo },
      ],
      updateOn: 1000,
      fileLink: "https://elsewhere.example/storage/old?sv=old&sig=old",
      isActive: "Y",
    };
    await seedFile("ExistingFile00000001", old);
    const t = await signedIn(ann);
    await uploadPageFromList(t, ann.id);
    await pick(t, "NOTES  1.txt", bytes(5000, 7));
    await uploaded(t, ann.id);

    const records = await filesAt(ann.id, "notes-1.txt");
    expect(records).toHaveLength(1);
    expect(records[0]).toEqual({
      ...old,
      id: "ExistingFile00000001",
      fileLink: link(`${ann.id}/notes-1.txt`),
      fileSize: 5000,
      updateOn: records[0]!.updateOn,
    });
    expect(records[0]!.updateOn).toBeGreaterThan(1000);
    expect((await readBlob(`${ann.id}/notes-1.txt`)).bytes.equals(bytes(5000, 7))).toBe(true);
  });

  test("below a folder: the folder's path, the folder as parent, and both folders above touched", async () => {
    const folder = (fields: Partial<FileRecord>): Partial<FileRecord> => ({
      isFile: "N",
      access: [ann.id],
      accessNames: [{ id: ann.id, uname: "Ann", phone: ann.phoneNo }],
      updateOn: 1,
      isActive: "Y",
      ...fields,
    });
    await seedFile("FolderDocs0000000001", folder({ fileName: "docs", location: ann.id, pid: ann.id }));
    await seedFile(
      "FolderSub00000000002",
      folder({ fileName: "sub", location: `${ann.id}/docs`, pid: "FolderDocs0000000001" }),
    );
    // A folder record without a location lies at its own id.
    await seedFile("FolderLoose000000003", folder({ fileName: "loose", location: "", pid: ann.id }));
    const t = await signedIn(ann);

    await uploadPageFromList(t, "FolderSub00000000002");
    await pick(t, "a.pdf", bytes(10), "application/pdf");
    await uploaded(t, "FolderSub00000000002");
    const [record] = await filesAt(`${ann.id}/docs/sub`, "a.pdf");
    expect(record).toMatchObject({ pid: "FolderSub00000000002", fileLink: link(`${ann.id}/docs/sub/a.pdf`) });
    expect((await readBlob(`${ann.id}/docs/sub/a.pdf`)).status).toBe(200);
    const sub = await storedFile("FolderSub00000000002");
    const docs = await storedFile("FolderDocs0000000001");
    expect(sub.updateOn).toBeGreaterThanOrEqual(record!.updateOn + 5);
    expect(docs.updateOn).toBeGreaterThanOrEqual(sub.updateOn);

    await uploadPageFromList(t, "FolderLoose000000003");
    await pick(t, "b.txt", bytes(10));
    await uploaded(t, "FolderLoose000000003");
    expect(await filesAt("FolderLoose000000003/loose", "b.txt")).toHaveLength(1);
  });

  test("the folder above gives no answer once the record is written: the page is done within one limit", async () => {
    await seedTopFolder("FolderStill000000001", "still");
    const t = await signedIn(ann);
    await uploadPageFromList(t, "FolderStill000000001");
    // The record's write is answered; the folder's update after it never is.
    let commits = 0;
    await t.page.route(`http://${stackInfo().settings.cloud.emulatorHost}/**/*:commit*`, (route) =>
      (commits += 1) === 1 ? route.continue() : undefined,
    );
    await t.page.clock.install();
    await pick(t, "Still.txt", bytes(10), "text/plain");
    await expect.poll(() => commits, { timeout: 10_000 }).toBe(2);
    expect(await filesAt(`${ann.id}/still`, "still.txt")).toHaveLength(1);
    // One limit (30 s on the page's clock) covers the save and what follows it.
    await t.page.clock.runFor(30_500);
    await waitForHash(t.page, `#/files/FolderStill000000001/list`);
    expect(await steps(t)).toEqual([-1]);
  });

  test("the folder's record gives no answer: the upload stops with the look-up's message and sends nothing", async () => {
    await seedTopFolder("FolderSilent00000001", "silent");
    const t = await signedIn(ann);
    // The read of one record is left without an answer; the list's queries are answered.
    await t.page.route(`http://${stackInfo().settings.cloud.emulatorHost}/**/*:batchGet*`, () => undefined);
    await t.page.clock.install();
    const blobRequests: string[] = [];
    t.page.on("request", (r) => {
      if (r.url().startsWith(stackInfo().settings.blob.endpoint!)) blobRequests.push(r.url());
    });
    await uploadPageFromList(t, "FolderSilent00000001");
    await pick(t, "Inside.txt", bytes(10), "text/plain");
    const alert = t.page.getByRole("alert");
    await expect.poll(async () => (await t.page.clock.runFor(5000), await alert.count()), { timeout: 30_000 }).toBe(1);
    expect(await alert.innerText()).toBe("The file was not uploaded: the file list could not be read.");
    expect(blobRequests).toEqual([]);
    expect((await getDocs(files())).size).toBe(1);
  });

  test("a dialog closed without a file changes nothing", async () => {
    const t = await signedIn(ann);
    await uploadPageFromList(t, ann.id);
    const blobRequests: string[] = [];
    t.page.on("request", (r) => {
      if (r.url().startsWith(stackInfo().settings.blob.endpoint!)) blobRequests.push(r.url());
    });
    const lines = t.consoleLines.length;
    // What the engine reports when its dialog is cancelled: a change with no file.
    await t.page.locator("input[type=file]").setInputFiles([]);
    // The page writes the event to its console, then decides.
    await expect.poll(async () => (await t.settle(), t.consoleLines.length)).toBeGreaterThan(lines);
    await t.page.getByText("Upload File").waitFor();
    expect(await t.page.getByText(/^Uploading: /).count()).toBe(0);
    expect(await t.page.evaluate(() => location.hash)).toBe(`#/files/${ann.id}/up`);
    expect(blobRequests).toEqual([]);
    expect((await getDocs(files())).size).toBe(0);
    // The button still takes a file afterwards.
    await pick(t, "later.txt", bytes(4));
    await uploaded(t, ann.id);
  });

  test("a user who leaves the page during the upload is not taken back when it ends", async () => {
    const t = await signedIn(ann);
    await uploadPageFromList(t, ann.id);
    let hold: Route | undefined;
    await t.page.route(`${stackInfo().settings.blob.endpoint}/**`, (route) => {
      hold = route;
    });
    await pick(t, "slow.txt", bytes(100));
    await expect.poll(() => hold !== undefined).toBe(true);
    await t.page.evaluate(() => (location.hash = "#/usr/sign/out"));
    await waitForHash(t.page, "#/usr/sign/out");
    await hold!.continue();
    // The upload runs to its end and saves the record.
    await expect.poll(async () => t.logged.includes("file uploaded successfully")).toBe(true);
    expect(await filesAt(ann.id, "slow.txt")).toHaveLength(1);
    expect(await steps(t)).toEqual([]);
    expect(await t.page.evaluate(() => location.hash)).toBe("#/usr/sign/out");
  });
});

describe("a failed upload", () => {
  const expiredToken = () => {
    const now = Date.now();
    return mintContainerSas({ startsOn: new Date(now - 7200_000), expiresOn: new Date(now - 3600_000) });
  };
  const existing: FileRecord = {
    fileName: "notes-1.txt",
    displayName: "Notes 1.txt",
    fileSize: 1,
    isFile: "Y",
    location: ann.id,
    pid: ann.id,
    access: [ann.id],
    accessNames: [{ id: ann.id, uname: "Ann", phone: ann.phoneNo }],
    updateOn: 1000,
    fileLink: link(`${ann.id}/notes-1.txt`),
    isActive: "Y",
  };

  test.each([
    {
      label: "the storage refuses an expired token",
      token: expiredToken,
      name: "Refused.txt",
      error: "upload",
      message: "The file was not uploaded: the storage refused it (status 403).",
      percent: "100",
      // One request: a refusal is not tried again.
      tries: 1,
      blobStored: false,
    },
    {
      label: "the storage cannot be reached",
      abort: { at: "blob", path: "/**" },
      name: "Offline.txt",
      error: "upload",
      message: "The file was not uploaded: no connection to the storage.",
      percent: "0",
      tries: 4,
      blobStored: false,
    },
    {
      label: "the store refuses the record write once the blob is stored",
      abort: { at: "store", path: "/**/*:commit*", refuse: true },
      name: "Refused List.txt",
      error: "upload",
      message: "The file was not uploaded: the file list could not be written.",
      percent: "100",
      tries: 1,
      blobStored: true,
      // The same pick once the store answers again: one row, under the file's own name, where
      // the first try left its blob without a record (and marked it so).
      retry: { fileName: "refused-list.txt" },
    },
    {
      label: "the connection to the store is lost on the record write",
      abort: { at: "store", path: "/**/*:commit*" },
      name: "Unreachable.txt",
      error: "upload",
      // The write may have reached the store: its blob keeps its name, and the retry takes the next.
      message: MAY_STILL_APPEAR,
      percent: "100",
      tries: 1,
      blobStored: true,
      retry: { fileName: taggedFileName("unreachable.txt", "Unreachable.txt") },
    },
    {
      label: "the store refuses the update of the existing record: the old content is gone",
      seed: [existing],
      abort: { at: "store", path: "/**/*:commit*", refuse: true },
      name: "Notes 1.txt",
      error: "upload",
      message: "The file was stored, but the file list could not be updated.",
      percent: "100",
      tries: 1,
      blobStored: true,
      // Once the store answers again, the same pick updates that record and adds none.
      retry: { id: "ExistingFile00000002" },
    },
    {
      label: "the file list cannot be read to choose the stored name",
      abort: { at: "store", path: "/**/*:runQuery*" },
      name: "Unread.txt",
      error: "upload",
      message: "The file was not uploaded: the file list could not be read.",
      percent: "0",
      tries: 0,
      blobStored: false,
    },
    {
      label: "the file list gives no answer to the look-up",
      abort: { at: "store", path: "/**/*:runQuery*", hang: true },
      clock: true,
      name: "Unanswered.txt",
      error: "upload",
      message: "The file was not uploaded: the file list could not be read.",
      percent: "0",
      tries: 0,
      blobStored: false,
    },
    {
      label: "the store never answers the record write",
      abort: { at: "store", path: "/**/*:commit*", hang: true },
      clock: true,
      name: "Unsaved.txt",
      error: "upload",
      message: MAY_STILL_APPEAR,
      percent: "100",
      tries: 1,
      blobStored: true,
      // The same pick once the store answers again: one row, next to the first try's blob.
      retry: { fileName: taggedFileName("unsaved.txt", "Unsaved.txt") },
    },
    {
      label: "the store answers neither the record write nor the look after it",
      abort: { at: "store", path: "/**/*:commit*", hang: true },
      hangLaterQueries: true,
      clock: true,
      name: "Unknown.txt",
      error: "upload",
      message: MAY_STILL_APPEAR,
      percent: "100",
      tries: 1,
      blobStored: true,
      retry: { fileName: taggedFileName("unknown.txt", "Unknown.txt") },
    },
    {
      label: "the store answers neither the update of a listed file nor the look after it",
      seed: [existing],
      abort: { at: "store", path: "/**/*:commit*", hang: true },
      hangLaterQueries: true,
      clock: true,
      name: "Notes 1.txt",
      error: "upload",
      message: "The file was stored, but the file list gave no answer: the list may not show its new size and time.",
      percent: "100",
      tries: 1,
      blobStored: true,
      retry: { id: "ExistingFile00000002" },
    },
    {
      label: "other uploads, not yet listed, take each name the file could take while its bytes travel",
      takenAtCommit: true,
      name: "Taken.txt",
      message:
        "The file was not uploaded: uploads not yet in the file list hold the names it could be stored under. " +
        "Trying again will store it once they are listed; a name whose upload never finished is free again " +
        "one day after it was stored.",
      percent: "100",
      tries: 3,
      blobStored: false,
      retry: { fileName: "taken.txt" },
    },
    {
      label: "the storage never answers the read after a refused commit",
      takenAtCommit: true,
      hangReads: true,
      clock: true,
      name: "Unread Blob.txt",
      error: "upload",
      message: "The file was not uploaded: the storage gave no answer in time.",
      percent: "100",
      tries: 1,
      blobStored: false,
    },
    {
      label: "the stored file a re-upload replaces changes while its bytes travel",
      seed: [existing],
      takenAtCommit: true,
      name: "Notes 1.txt",
      error: "upload",
      message:
        "The file was not uploaded: the stored file changed while it was sent; trying again will choose its place anew.",
      percent: "100",
      tries: 1,
      blobStored: false,
      retry: { id: "ExistingFile00000002" },
    },
    {
      label: "every name the file could take is held by files of other names",
      seed: [
        { ...existing, displayName: "notes 1.txt" },
        { ...existing, displayName: "NOTES 1.txt", fileName: taggedFileName("notes-1.txt", "Notes 1.txt") },
        { ...existing, displayName: "NOTES 1.TXT", fileName: uploaderFileName("notes-1.txt", "Notes 1.txt", ann.id) },
      ],
      name: "Notes 1.txt",
      message: "The file was not uploaded: other files already hold the names it could be stored under.",
      percent: "0",
      tries: 0,
      blobStored: false,
    },
  ])("$label: the page says so, the bar stops, nothing else is saved, a button leads back", async (c) => {
    for (const [i, seed] of (c.seed ?? []).entries()) await seedFile(`ExistingFile0000000${i + 2}`, seed);
    const settings = stackInfo().settings;
    const token = c.token?.();
    const t = await signedIn(ann, token ? { ...settings, blob: { ...settings.blob, sasToken: token } } : settings);
    await uploadPageFromList(t, ann.id);
    // The writes of the file's bytes (a blob marked as left without its record is not one).
    const blobRequests: string[] = [];
    t.page.on("request", (r) => {
      if (r.url().startsWith(settings.blob.endpoint!) && !r.url().includes("comp=metadata"))
        blobRequests.push(r.method());
    });
    // A request left hanging gets no answer for as long as the test runs, and never reaches the service.
    const hanging: Route[] = [];
    const hang = (route: Route) => void hanging.push(route);
    if (c.abort) {
      const at = c.abort.at === "blob" ? settings.blob.endpoint! : `http://${settings.cloud.emulatorHost}`;
      await t.page.route(`${at}${c.abort.path}`, (route) =>
        c.abort.refuse
          ? refuseAsStore(route, { status: 403, reason: "PERMISSION_DENIED", message: "Missing permissions." })
          : c.abort.hang
            ? hang(route)
            : route.abort(),
      );
    }
    if (c.hangLaterQueries) {
      // The look-up of the names (one query per name) is answered; later queries are not.
      let queries = 0;
      await t.page.route(`http://${settings.cloud.emulatorHost}/**/*:runQuery*`, (route) =>
        (queries += 1) <= 3 ? route.continue() : hang(route),
      );
    }
    if (c.takenAtCommit) {
      // Every write that would store the file is refused as if a blob of that name were there.
      // The reads of the blob's state after a refusal are answered, or never.
      await t.page.route(`${settings.blob.endpoint!}/**`, (route) =>
        route.request().method() === "PUT"
          ? route.fulfill({
              // As the service refuses a commit whose condition is not met.
              status: route.request().headers()["if-match"] ? 412 : 409,
              headers: { "access-control-allow-origin": "*" },
              body: "",
            })
          : c.hangReads
            ? hang(route)
            : route.continue(),
      );
    }
    // The waits between tries (0, 4 and 12 s) and the look-up's time limit pass on the page's clock.
    const clock = c.tries > 1 || c.clock === true;
    if (clock) await t.page.clock.install();
    // Content of this row's own, told apart from what earlier rows stored under the same name.
    const content = randomBytes(2000);
    const before = await getDocs(files());
    await pick(t, c.name, content, "text/plain");

    const alert = t.page.getByRole("alert");
    if (clock) {
      await expect
        .poll(async () => (await t.page.clock.runFor(5000), await alert.count()), { timeout: 30_000 })
        .toBe(1);
    }
    await alert.waitFor();
    expect(await alert.innerText()).toBe(c.message);
    expect(await t.page.getByText(`Uploading: ${c.name}`).count()).toBe(1);
    const bar = t.page.getByRole("progressbar");
    expect(await bar.getAttribute("aria-valuenow")).toBe(c.percent);
    expect(await bar.getAttribute("class")).toContain("MuiLinearProgress-colorError");
    // The bar stands still: no easing towards the last value.
    expect(await bar.locator(".MuiLinearProgress-bar").evaluate((el) => getComputedStyle(el).transitionDuration)).toBe(
      "0s",
    );
    expect(blobRequests.filter((m) => m === "PUT")).toHaveLength(c.tries);
    // The page stays, and the records are as they were.
    expect(await steps(t)).toEqual([]);
    expect(await t.page.evaluate(() => location.hash)).toBe(`#/files/${ann.id}/up`);
    expect((await getDocs(files())).docs.map((d) => d.data())).toEqual(before.docs.map((d) => d.data()));
    const blob = await readBlob(`${ann.id}/${c.name.toLowerCase().replace(" ", "-")}`);
    expect(blob.status === 200 && blob.bytes.equals(content)).toBe(c.blobStored);
    expect(t.logged).not.toContain("file uploaded successfully");
    await t.settle();
    if (token) for (const line of t.consoleLines) expect(line).not.toContain(token);
    // The failure's error went to the console: the upload's own, or the update's (a save that gave 0).
    const errors = t.consoleLines.filter((l) => l.startsWith("error: "));
    if (c.error) expect(errors.some((l) => l.includes(`"${c.error}"`))).toBe(true);
    expect(errors.some((l) => l.includes('"upload"'))).toBe(c.error === "upload");

    for (const route of hanging) await route.abort().catch(() => undefined);
    await t.page.unrouteAll();
    await t.page.getByRole("button", { name: "Back to the list" }).click();
    await waitForHash(t.page, `#/files/${ann.id}/list`);
    expect(await steps(t)).toEqual([-1]);

    if (c.retry) {
      await t.page.getByRole("button", { name: "Add" }).click();
      await t.page.getByText("Upload File").waitFor();
      await pick(t, c.name, content, "text/plain");
      await uploaded(t, ann.id);
      const [record, ...more] = (await getDocs(files())).docs
        .map((d) => ({ ...(d.data() as FileRecord), id: d.id }))
        .filter((r) => r.displayName === c.name);
      expect(more).toEqual([]);
      expect(record).toMatchObject({ ...c.retry, fileSize: content.length });
      expect((await readBlob(`${ann.id}/${record!.fileName}`)).bytes.equals(content)).toBe(true);
    }
  });
});

describe("a record write that lands after the page gave up", () => {
  test("the page says the file may still appear; it does, under the name its blob kept", async () => {
    const t = await signedIn(ann);
    await uploadPageFromList(t, ann.id);
    // The store keeps the record write and applies it after the page has stopped waiting.
    let kept: Route | undefined;
    let commits = 0;
    await t.page.route(`http://${stackInfo().settings.cloud.emulatorHost}/**/*:commit*`, async (route) => {
      if ((commits += 1) === 1) kept = route;
      else await route.continue();
    });
    await t.page.clock.install();
    const content = randomBytes(1500);
    await pick(t, "Late Note.txt", content, "text/plain");
    const alert = t.page.getByRole("alert");
    await expect.poll(async () => (await t.page.clock.runFor(5000), await alert.count()), { timeout: 30_000 }).toBe(1);
    expect(await alert.innerText()).toBe(MAY_STILL_APPEAR);
    expect(await filesAt(ann.id, "late-note.txt")).toEqual([]);
    // Its blob is not marked as left behind: its record may still come.
    const head = await fetch(`${link(`${ann.id}/late-note.txt`)}?${stackInfo().settings.blob.sasToken}`, {
      method: "HEAD",
    });
    expect(head.headers.get("x-ms-meta-leftbehind")).toBeNull();

    await kept!.continue();
    await expect.poll(async () => (await filesAt(ann.id, "late-note.txt")).length, { timeout: 10_000 }).toBe(1);
    await t.page.getByRole("button", { name: "Back to the list" }).click();
    await waitForHash(t.page, `#/files/${ann.id}/list`);
    await t.page.locator("tbody tr").first().waitFor();
    expect((await rowsOf(t)).map((row) => row[0])).toEqual(["Late Note.txt"]);
    expect((await readBlob(`${ann.id}/late-note.txt`)).bytes.equals(content)).toBe(true);
  });
});

describe("a record write whose answer is lost", () => {
  test.each([
    { label: "a new file's record is added", seed: false },
    { label: "a listed file's record is updated", seed: true },
  ])("$label, then the connection drops: the upload is reported done, with one row", async ({ seed }) => {
    const name = "Answer Lost.txt";
    if (seed) {
      await seedFile("LostAnswerFile000001", {
        ...shared({ fileName: "answer-lost.txt", displayName: name, fileSize: 1, updateOn: 1000 }),
      });
    }
    const t = await signedIn(ann);
    await uploadPageFromList(t, ann.id);
    // The store applies the write; its answer never reaches the page.
    await t.page.route(`http://${stackInfo().settings.cloud.emulatorHost}/**/*:commit*`, async (route) => {
      await route.fetch();
      await route.abort();
    });
    const content = randomBytes(3000);
    await pick(t, name, content, "text/plain");
    await uploaded(t, ann.id);
    expect(await steps(t)).toEqual([-1]);
    expect(await t.page.getByRole("alert").count()).toBe(0);

    const [record, ...more] = await filesAt(ann.id, "answer-lost.txt");
    expect(more).toEqual([]);
    expect(record).toMatchObject({ displayName: name, fileSize: content.length });
    if (seed) expect(record!.id).toBe("LostAnswerFile000001");
    expect((await readBlob(`${ann.id}/answer-lost.txt`)).bytes.equals(content)).toBe(true);
  });
});

describe("file list", () => {
  test("own and shared files, most recent first, with their dates, sizes and links", async () => {
    await seedFile(
      "FileA000000000000001",
      shared({ displayName: "Report.pdf", updateOn: ist(2025, 3, 5, 9, 7), fileSize: 1152 }),
    );
    await seedFile(
      "FileB000000000000002",
      shared({ displayName: "Never dated", updateOn: 0, fileSize: 1_048_575, fileLink: "" }),
    );
    // Shared by Bob: listed like an own file.
    await seedFile(
      "FileC000000000000003",
      shared({
        displayName: "From Bob.png",
        updateOn: ist(2025, 12, 31, 23, 59),
        fileSize: 123_456_789,
        access: [bob.id, ann.id],
        location: bob.id,
        pid: bob.id,
        fileLink: `${link(`${bob.id}/from-bob.png`)}?sv=old&sig=OLD`,
      }),
    );
    await seedFile(
      "FileD000000000000004",
      shared({ displayName: "Bob's own", updateOn: ist(2026, 1, 1, 0, 0), access: [bob.id] }),
    );
    // A record without a time is never listed.
    await seedFile("FileE000000000000005", { ...shared({ displayName: "No time field" }) });
    const t = await signedIn(ann);
    await t.page.goto(`${env.base}/#/files/${ann.id}/list`);
    await t.page.locator("tbody tr").nth(2).waitFor();

    expect(await t.page.locator("thead th").allInnerTexts()).toEqual(["Name", "Date", "Size", "Download", "Share"]);
    expect(await rowsOf(t)).toEqual([
      ["From Bob.png", "31-12-2025 23:59", "117.74 MB", "", ""],
      ["Report.pdf", "05-03-2025 9:07", "1.13 KB", "", ""],
      ["Never dated", "00-00-0000", "1024 KB", "", ""],
    ]);
    const hrefs = await t.page
      .locator("tbody tr")
      .evaluateAll((rows) => rows.map((r) => r.querySelector("a")?.getAttribute("href") ?? null));
    const token = stackInfo().settings.blob.sasToken;
    expect(hrefs).toEqual([`${link(`${bob.id}/from-bob.png`)}?${token}`, `${link(`${ann.id}/x`)}?${token}`, null]);
    const aligned = await t.page
      .locator("tbody tr")
      .first()
      .locator("th, td")
      .evaluateAll((cells) => cells.map((c) => getComputedStyle(c).textAlign));
    expect(aligned).toEqual(["left", "center", "center", "center", "center"]);
    expect(
      await t.page.locator("thead th").evaluateAll((cells) => cells.map((c) => getComputedStyle(c).textAlign)),
    ).toEqual(["left", "left", "left", "center", "center"]);
    expect(t.logged).toContainEqual({
      list: expect.arrayContaining([expect.objectContaining({ id: "FileA000000000000001" })]),
    });

    await t.page.locator("tbody tr").nth(0).getByRole("button", { name: "share" }).click();
    await waitForHash(t.page, "#/files/FileC000000000000003/share");
  });

  test("no files: the header row alone; 'Add' keeps the route's pid", async () => {
    const t = await signedIn(bob);
    await t.page.goto(`${env.base}/#/files/SomeFolderId00000009/list`);
    await t.page.locator("thead th").first().waitFor();
    await t.settle();
    await expect.poll(() => t.logged.some((v) => typeof v === "object" && v !== null && "list" in v)).toBe(true);
    expect(await t.page.locator("tbody tr").count()).toBe(0);
    await t.page.getByRole("button", { name: "Add" }).click();
    await waitForHash(t.page, "#/files/SomeFolderId00000009/up");
  });

  test("many rows scroll inside the card under a header row that stays in view", async () => {
    for (let i = 0; i < 40; i += 1) {
      await seedFile(
        `Many${String(i).padStart(16, "0")}`,
        shared({ displayName: `file ${i}`, updateOn: 1000 + i, fileSize: i }),
      );
    }
    const t = await signedIn(ann);
    await t.page.goto(`${env.base}/#/files/${ann.id}/list`);
    await t.page.locator("tbody tr").nth(39).waitFor({ state: "attached" });
    const box = t.page.locator(".MuiTableContainer-root");
    const scroll = await box.evaluate((el) => {
      const top = el.getBoundingClientRect().top;
      el.scrollTop = el.scrollHeight;
      const header = el.querySelector("thead th")!.getBoundingClientRect().top;
      return {
        scrolls: el.scrollHeight > el.clientHeight,
        headerAtTop: Math.abs(header - top) < 1,
        bottom: el.getBoundingClientRect().bottom,
      };
    });
    expect(scroll.scrolls).toBe(true);
    expect(scroll.headerAtTop).toBe(true);
    // The card ends inside the window; the page itself does not scroll.
    expect(scroll.bottom).toBeLessThanOrEqual(650);
    await expect.poll(() => t.page.getByText("file 0", { exact: true }).isVisible()).toBe(true);
  });
});

describe("records written by another client", () => {
  const GOOD_ROW = ["Report.pdf", "05-03-2025 9:07", "1.13 KB", "", ""];
  const good = () =>
    shared({
      fileName: "report.pdf",
      displayName: "Report.pdf",
      fileSize: 1152,
      updateOn: ist(2025, 3, 5, 9, 7),
      fileLink: link(`${ann.id}/report.pdf`),
    });
  const annName = { id: ann.id, uname: "Ann", phone: ann.phoneNo };

  interface Case {
    name: string;
    fault: Record<string, unknown>;
    /** Name, date and size of its row. */
    row?: string[];
    /** Its share page's file card: name, size, chips. */
    card?: [string, string, string[]];
  }
  const ROW = ["Odd.txt", "02-01-2024 3:04", "2 KB"];
  const CARD: Case["card"] = ["odd.txt", "2048", ["Ann"]];
  const cases: Case[] = [
    { name: "displayName is a map", fault: { displayName: { text: "Odd.txt" } }, row: ["", ROW[1]!, ROW[2]!] },
    { name: "displayName is a list", fault: { displayName: ["Odd", ".txt"] }, row: ["", ROW[1]!, ROW[2]!] },
    { name: "fileName is a map", fault: { fileName: { text: "odd.txt" } }, card: ["", "2048", ["Ann"]] },
    { name: "fileLink is a number", fault: { fileLink: 42 } },
    {
      name: "fileSize is text",
      fault: { fileSize: "2 KB" },
      row: [ROW[0]!, ROW[1]!, "0 B"],
      card: ["odd.txt", "0", ["Ann"]],
    },
    {
      name: "fileSize is NaN",
      fault: { fileSize: Number.NaN },
      row: [ROW[0]!, ROW[1]!, "0 B"],
      card: ["odd.txt", "0", ["Ann"]],
    },
    { name: "updateOn is text", fault: { updateOn: "2024-01-02" }, row: [ROW[0]!, "00-00-0000", ROW[2]!] },
    { name: "updateOn is past every date", fault: { updateOn: 1e300 }, row: [ROW[0]!, "00-00-0000", ROW[2]!] },
    // Ann keeps her grant; without a usable name her chip has no text.
    { name: "accessNames is a map", fault: { accessNames: { 0: annName } }, card: ["odd.txt", "2048", [""]] },
    { name: "accessNames holds null", fault: { accessNames: [null, annName] } },
    { name: "access holds null", fault: { access: [null, ann.id], accessNames: [{ id: "x" }, annName] } },
    {
      name: "accessNames holds odd entries",
      fault: { accessNames: ["Ann", 7, { id: [ann.id] }, { ...annName, uname: { a: 1 } }] },
      card: ["odd.txt", "2048", [ann.phoneNo]],
    },
  ];

  test.each(cases)(
    "a file whose $name: the list shows both files under the title bar; its share page opens",
    async ({ fault, row = ROW, card = CARD }) => {
      await seedFile("GoodFile000000000001", good());
      const odd = {
        ...good(),
        fileName: "odd.txt",
        displayName: "Odd.txt",
        fileSize: 2048,
        updateOn: ist(2024, 1, 2, 3, 4),
        ...fault,
      };
      await seedFile("OddFile0000000000002", odd);
      const t = await signedIn(ann);
      await t.page.goto(`${env.base}/#/files/${ann.id}/list`);
      await t.page.locator("tbody tr").nth(1).waitFor();
      await t.page.getByTestId("title-bar").waitFor();
      expect(await t.page.getByRole("button", { name: "close" }).isEnabled()).toBe(true);
      const shown = await rowsOf(t);
      expect(shown).toHaveLength(2);
      expect(shown).toContainEqual(GOOD_ROW);
      expect(shown).toContainEqual([...row, "", ""]);
      const oddRow = t.page.locator("tbody tr").nth(shown.findIndex((r) => r[0] !== GOOD_ROW[0]));
      const hrefs = await t.page.locator("tbody tr a").evaluateAll((links) => links.map((a) => a.getAttribute("href")));
      expect(hrefs).toContain(`${link(`${ann.id}/report.pdf`)}?${stackInfo().settings.blob.sasToken}`);
      if (typeof fault.fileLink === "number") expect(hrefs).toContain(null);

      const fileRead = t.page.waitForResponse((r) => new URL(r.url()).pathname.endsWith(":batchGet"));
      await oddRow.getByRole("button", { name: "share" }).click();
      await waitForHash(t.page, "#/files/OddFile0000000000002/share");
      await fileRead;
      await t.page.getByRole("progressbar").waitFor({ state: "detached" });
      await t.page.getByText("SHARE TO", { exact: true }).waitFor();
      await t.page.getByTestId("title-bar").waitFor();
      const [fileName, fileSize, chips] = card;
      expect(await t.page.getByTestId("file-name").innerText()).toBe(fileName);
      expect(await t.page.getByTestId("file-size").innerText()).toBe(fileSize);
      expect(await t.page.locator(".MuiChip-root .MuiChip-label").allInnerTexts()).toEqual(chips);
    },
  );
});

describe("the list's limits", () => {
  test("a 118-character name without blanks wraps: every row's icons stay inside the 1000 px window", async () => {
    const long = `${"Quarterly_Report_2025_Final_".repeat(4)}v2.pdf`;
    await seedFile(
      "LongName000000000001",
      shared({
        fileName: "long.pdf",
        displayName: long,
        fileSize: 10,
        updateOn: 2,
        fileLink: link(`${ann.id}/long.pdf`),
      }),
    );
    await seedFile("ShortName00000000002", {
      displayName: "short.txt",
      access: [ann.id],
      updateOn: 1,
      fileLink: link(`${ann.id}/short.txt`),
    });
    const t = await signedIn(ann);
    await t.page.goto(`${env.base}/#/files/${ann.id}/list`);
    await t.page.locator("tbody tr").nth(1).waitFor();
    expect(await t.page.evaluate(() => [innerWidth, innerHeight])).toEqual([1000, 650]);
    expect((await rowsOf(t)).map((r) => r[0]!.replace(/\s/g, ""))).toEqual([long, "short.txt"]);
    const icons = t.page.locator("tbody tr").locator("[aria-label=download], [aria-label=share]");
    expect(await icons.count()).toBe(4);
    for (const box of await icons.evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON() as DOMRect))) {
      expect(box.left).toBeGreaterThanOrEqual(0);
      expect(box.right).toBeLessThanOrEqual(1000);
    }
    // The whole name is shown, on more than one line.
    const cell = t.page.locator("tbody tr").first().locator("th");
    expect((await cell.boundingBox())!.height).toBeGreaterThan(40);
  });
});

describe("the list when the store fails", () => {
  test.each([
    { name: "cannot be reached", refuse: false },
    { name: "refuses the query (no index)", refuse: true },
  ])("the store $name: the header row alone under the title bar, nothing reported", async ({ refuse }) => {
    await seedFile("FileA000000000000001", { displayName: "a.txt", access: [ann.id], updateOn: 1 });
    const stack = stackInfo().settings;
    const t = refuse
      ? await env.open()
      : await env.open({ ...stack, cloud: { ...stack.cloud, emulatorHost: `127.0.0.1:${await closedPort()}` } });
    if (refuse) {
      await t.page.route(
        (url) => url.pathname.endsWith(":runQuery"),
        (route) => (route.request().method() === "POST" ? refuseAsStore(route) : route.continue()),
      );
    }
    await seedLocalStorage(t, env.base, { "orvane.softuser": JSON.stringify(ann) });
    await t.page.goto(`${env.base}/#/files/${ann.id}/list`);
    await t.page.getByTestId("title-bar").waitFor();
    await expect
      .poll(
        async () => (await t.settle(), t.consoleLines.some((l) => l.startsWith("error:") && l.includes("listFiles"))),
      )
      .toBe(true);
    expect(await t.page.locator("thead th").allInnerTexts()).toEqual(["Name", "Date", "Size", "Download", "Share"]);
    expect(await t.page.locator("tbody tr").count()).toBe(0);
    expect(await t.page.getByRole("alert").count()).toBe(0);
    expect(await t.page.getByRole("button", { name: "close" }).isEnabled()).toBe(true);
    await t.page.getByRole("button", { name: "Add" }).click();
    await waitForHash(t.page, `#/files/${ann.id}/up`);
  });
});
