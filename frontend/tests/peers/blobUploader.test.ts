// The uploader against Azurite through the page's own code, with Node's fetch, Blob and
// File. A loopback proxy in front of the service records what is sent, injects faults and
// decides the order in which blocks are answered.
import { randomBytes } from "node:crypto";
import { File as NodeFile } from "node:buffer";
import { collection, deleteDoc, doc, getDocs, setDoc } from "firebase/firestore/lite";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi, type MockInstance } from "vitest";
import type { FileRecord } from "../../src/records/recordTypes";
// @ts-expect-error -- plain JavaScript module of the local stack, without types
import { mintContainerSas as mintUntypedSas } from "../../../services/blob.mjs";
import { observeFetch, startBlobProxy, type BlobProxy, type ProxyOptions, type SeenRequest } from "./blobProxy";
import { installSettings, stackInfo, storeSessionUser, wipeBlobs, wipeDocuments } from "./stack";

const mintContainerSas = mintUntypedSas as (window: { startsOn: Date; expiresOn: Date }) => string;

import type { UploadFlowOptions } from "../../src/upload/uploadFile";

// The page's fetch as it is before any test watches it.
const realFetch = globalThis.fetch;

type BlobModules = typeof import("../../src/blob/blockUpload") &
  typeof import("../../src/blob/blobState") &
  typeof import("../../src/blob/storedNames") &
  typeof import("../../src/blob/blobLinks");
let up: BlobModules;
let flow: typeof import("../../src/upload/uploadFile");
let rs: typeof import("../../src/records/recordStore");

const MIB = 1_048_576;
const BLOCK = 524_288;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

let proxy: BlobProxy | undefined;
let logs: MockInstance<typeof console.log>;

beforeAll(async () => {
  installSettings();
  up = {
    ...(await import("../../src/blob/blockUpload")),
    ...(await import("../../src/blob/blobState")),
    ...(await import("../../src/blob/storedNames")),
    ...(await import("../../src/blob/blobLinks")),
  };
  flow = await import("../../src/upload/uploadFile");
  rs = await import("../../src/records/recordStore");
});

beforeEach(() => {
  logs = vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(async () => {
  // Nothing the uploader wrote to the console carries the container token.
  for (const call of logs.mock.calls) expect(JSON.stringify(call)).not.toContain(stackInfo().settings.blob.sasToken);
  logs.mockRestore();
  installSettings();
  await proxy?.close();
  proxy = undefined;
});

/** Points the page's blob settings at a fresh proxy in front of Azurite. */
async function throughProxy(options: ProxyOptions = {}, sasToken?: string): Promise<BlobProxy> {
  const { settings, blobEndpoint } = stackInfo();
  proxy = await startBlobProxy(blobEndpoint, options);
  installSettings({
    ...settings,
    blob: { ...settings.blob, endpoint: proxy.endpoint, sasToken: sasToken ?? settings.blob.sasToken },
  });
  return proxy;
}

/** A picked file as Node makes it (the page's types describe the browser's File). */
function fileOf(size: number, name = "data.bin", type = ""): File {
  return new NodeFile([randomBytes(size)], name, { type }) as unknown as File;
}

/** The stored blob, read straight from Azurite. */
async function readBack(blobName: string): Promise<{ status: number; bytes: Buffer; type: string | null }> {
  const { settings, blobEndpoint } = stackInfo();
  const res = await fetch(`${blobEndpoint}/storage/${blobName}?${settings.blob.sasToken}`);
  return { status: res.status, bytes: Buffer.from(await res.arrayBuffer()), type: res.headers.get("content-type") };
}

const bytesOf = async (file: File) => Buffer.from(await file.arrayBuffer());

/** A file record at `owner`'s top level, as an earlier upload or another client left it. */
function topLevelFile(
  owner: { id: string; contactName: string; phoneNo: string },
  fields: Record<string, unknown>,
): Partial<FileRecord> {
  return {
    isFile: "Y",
    location: owner.id,
    pid: owner.id,
    access: [owner.id],
    accessNames: [{ id: owner.id, uname: owner.contactName, phone: owner.phoneNo }],
    fileSize: 1,
    updateOn: 1,
    fileLink: "http://blob/old",
    isActive: "Y",
    ...fields,
  };
}
const uniqueName = (label: string) => `u-${label}-${Date.now()}-${Math.random().toString(36).slice(2, 8)}/f.bin`;
const noWait = (waits: number[]) => ({ wait: async (ms: number) => void waits.push(ms) });

/**
 * Releases held block answers one at a time, in `order` of preference, only when every block
 * the uploader may have in flight is held and the client has reported every earlier release:
 * the completion order the client sees is then exactly the release order.
 */
function inOrder(total: number, reports: () => number, order: number[] = [...Array(total).keys()]) {
  let released = 0;
  return (held: readonly SeenRequest[]) => {
    const window = Math.min(5, total - released);
    if (held.length < window || reports() < released) return undefined;
    const next = [...held].sort((a, b) => order.indexOf(a.block!) - order.indexOf(b.block!))[0];
    if (next) released += 1;
    return next;
  };
}

function expectCommonHeaders(requests: SeenRequest[]) {
  for (const r of requests) {
    expect(r.method).toBe("PUT");
    expect(r.headers["x-ms-version"]).toBe("2025-07-05");
    expect(r.headers.accept).toBe("application/xml");
    expect(r.headers["x-ms-client-request-id"]).toMatch(UUID);
    expect(r.headers.authorization).toBeUndefined();
    expect(r.headers.cookie).toBeUndefined();
    for (const header of ["if-match", "if-none-match", "if-modified-since", "if-unmodified-since"]) {
      expect(r.headers[header]).toBeUndefined();
    }
  }
  // A new request id for every request.
  expect(new Set(requests.map((r) => r.headers["x-ms-client-request-id"])).size).toBe(requests.length);
}

describe("writes the file's bytes", () => {
  test.each([
    { size: 0, type: "", requests: ["blob"], progress: [100] },
    { size: MIB, type: "application/pdf", requests: ["blob"], progress: [100] },
    { size: MIB + 1, type: "image/png", requests: ["block", "block", "block", "blocklist"], progress: [50, 100, 100] },
  ])("$size bytes: $requests, progress $progress", async ({ size, type, requests, progress }) => {
    const reports: number[] = [];
    const p = await throughProxy({ gate: inOrder(Math.ceil(size / BLOCK), () => reports.length) });
    const file = fileOf(size, "x", type);
    const name = uniqueName(`size${size}`);
    await up.uploadBlob(name, file, (n) => {
      reports.push(n);
      p.reconsider();
    });
    expect(p.seen.map((r) => r.kind)).toEqual(requests);
    expect(reports).toEqual(progress);
    expectCommonHeaders(p.seen);
    // Each report's byte count went to the console.
    expect(logs.mock.calls.map((c): unknown => c[0])).toEqual(
      size <= MIB ? [{ uploaded: size }] : [{ uploaded: BLOCK }, { uploaded: 2 * BLOCK }, { uploaded: MIB + 1 }],
    );
    const stored = await readBack(name);
    expect(stored.status).toBe(200);
    expect(stored.bytes.equals(await bytesOf(file))).toBe(true);

    for (const r of p.seen) {
      expect(r.path).toBe(`/devstoreaccount1/storage/${name}`);
      if (r.kind === "blob") {
        expect(r.headers["x-ms-blob-type"]).toBe("BlockBlob");
        expect(r.headers["x-ms-blob-content-type"]).toBe(type);
        expect(r.headers["content-type"]).toBe("application/octet-stream");
        expect(r.body.length).toBe(size);
      } else if (r.kind === "block") {
        expect(r.headers["content-type"]).toBe("application/octet-stream");
        expect(r.body.length).toBe(r.block === 2 ? 1 : BLOCK);
      } else {
        expect(r.headers["x-ms-blob-content-type"]).toBe(type);
        expect(r.headers["content-type"]).toBe("application/xml");
      }
    }
  });

  test("an empty media type goes as an empty header, and the blob keeps it empty", async () => {
    const p = await throughProxy();
    const name = uniqueName("notype");
    await up.uploadBlob(name, fileOf(10), () => {});
    expect(p.seen[0]!.headers).toHaveProperty("x-ms-blob-content-type", "");
    // The service then answers downloads as plain bytes.
    expect((await readBack(name)).type).toBe("application/octet-stream");
  });

  test("a re-upload under the same name replaces the blob, media type and all", async () => {
    await throughProxy();
    const name = uniqueName("again");
    await up.uploadBlob(name, fileOf(MIB + 5, "a", "text/plain"), () => {});
    const second = fileOf(100, "b", "image/jpeg");
    await up.uploadBlob(name, second, () => {});
    const stored = await readBack(name);
    expect(stored.bytes.equals(await bytesOf(second))).toBe(true);
    expect(stored.type).toBe("image/jpeg");
  });

  test("12 blocks: five at once, then the lowest not started as each completes; the list in index order", async () => {
    const reports: number[] = [];
    // Block 3 is answered after block 7.
    const completion = [0, 1, 2, 4, 5, 6, 7, 3, 8, 9, 10, 11];
    const p = await throughProxy({ gate: inOrder(12, () => reports.length, completion) });
    const size = 11 * BLOCK + 1000;
    const file = fileOf(size, "twelve.bin", "application/zip");
    const name = uniqueName("twelve");
    await up.uploadBlob(name, file, (n) => {
      reports.push(n);
      p.events.push(`progress ${n}`);
      p.reconsider();
    });

    const blocks = p.seen.filter((r) => r.kind === "block");
    expect(new Set(blocks.slice(0, 5).map((r) => r.block))).toEqual(new Set([0, 1, 2, 3, 4]));
    expect(blocks.slice(5).map((r) => r.block)).toEqual([5, 6, 7, 8, 9, 10, 11]);
    expect(p.maxInFlight()).toBe(5);

    // One prefix per upload: a version-4 UUID in lower case, then the index in 12 digits.
    const ids = blocks.map((r) => r.query.get("blockid")!);
    const decoded = ids.map((id) => atob(id));
    const prefix = decoded[0]!.slice(0, 36);
    expect(prefix).toMatch(UUID);
    for (const [i, r] of blocks.entries()) {
      expect(ids[i]).toMatch(/^[A-Za-z0-9+/]{64}$/);
      expect(decoded[i]).toBe(prefix + String(r.block).padStart(12, "0"));
    }
    // The block id is percent-encoded in the query, after the token.
    for (const [i, r] of blocks.entries()) {
      expect(r.rawQuery).toBe(
        `${stackInfo().settings.blob.sasToken}&comp=block&blockid=${encodeURIComponent(ids[i]!)}`,
      );
    }

    const list = p.seen.find((r) => r.kind === "blocklist")!;
    const byIndex = [...blocks].sort((a, b) => a.block! - b.block!).map((r) => r.query.get("blockid"));
    expect(list.body.toString("utf8")).toBe(
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><BlockList>${byIndex.map((id) => `<Latest>${id}</Latest>`).join("")}</BlockList>`,
    );

    // Progress grows with every accepted block, reaches 100 before the list goes, and stops there.
    expect(reports).toHaveLength(12);
    expect(reports).toEqual([...reports].sort((a, b) => a - b));
    expect(p.events.slice(-2)).toEqual(["progress 100", "arrive blocklist"]);
    expect((await readBack(name)).bytes.equals(await bytesOf(file))).toBe(true);
  });

  test("more than 50,000 blocks fails before any request", async () => {
    const p = await throughProxy();
    // A stand-in for a picked file of 26,214,400,001 bytes; its bytes are never read.
    const huge = { size: 50_000 * BLOCK + 1, type: "", slice: () => new Blob([]) };
    const progress = vi.fn();
    const failure = await up.uploadBlob(uniqueName("huge"), huge, progress).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(up.BlobUploadError);
    expect(failure).toMatchObject({ failure: "too-large", status: undefined });
    expect(p.seen).toEqual([]);
    expect(progress).not.toHaveBeenCalled();
  });
});

describe("refusals and faults", () => {
  test.each([
    { label: "one request", size: 100, progress: [100], tried: 1 },
    { label: "blocks", size: MIB + 1, progress: [], tried: 3 },
  ])("an expired token fails at once with 403 ($label)", async ({ size, progress, tried }) => {
    const now = Date.now();
    const expired = mintContainerSas({ startsOn: new Date(now - 7200_000), expiresOn: new Date(now - 3600_000) });
    const p = await throughProxy({}, expired);
    const reports: number[] = [];
    const waits: number[] = [];
    const name = uniqueName("expired");
    const failure = await up
      .uploadBlob(name, fileOf(size), (n) => reports.push(n), noWait(waits))
      .catch((e: unknown) => e);
    expect(failure).toMatchObject({ name: "BlobUploadError", failure: "refused", status: 403 });
    expect(String((failure as Error).message)).not.toContain(expired);
    expect(waits).toEqual([]);
    // Blocks that were in flight are let finish (each refused once); no list is sent.
    await vi.waitFor(() => expect(p.seen).toHaveLength(tried));
    expect(p.seen.some((r) => r.kind === "blocklist")).toBe(false);
    expect(reports).toEqual(progress);
    expect((await readBack(name)).status).toBe(404);
  });

  test("503, 500 and dropped connections are tried again with the same request id; the blob is byte-exact", async () => {
    const tries = new Map<string, number>();
    const p = await throughProxy({
      fault: (r) => {
        const key = `${r.kind}${r.block ?? ""}`;
        const k = (tries.get(key) ?? 0) + 1;
        tries.set(key, k);
        if (key === "block0" && k === 1) return "503";
        if (key === "block1" && k === 1) return "drop";
        if (key === "block2" && k <= 3) return k === 2 ? "drop" : "500";
        if (key === "blocklist" && k === 1) return "503";
        return undefined;
      },
    });
    const waits: number[] = [];
    const reports: number[] = [];
    const file = fileOf(2 * MIB + 10);
    const name = uniqueName("faults");
    await up.uploadBlob(name, file, (n) => reports.push(n), noWait(waits));

    expect(Object.fromEntries(tries)).toEqual({ block0: 2, block1: 2, block2: 4, block3: 1, block4: 1, blocklist: 2 });
    // Waits before the 2nd, 3rd and 4th tries: 0 s, 4 s, 12 s.
    expect(waits.sort((a, b) => a - b)).toEqual([0, 0, 0, 0, 4000, 12000]);
    // Every try of one request carries that request's id, and no other request uses it.
    const idsByRequest = new Map<string, Set<unknown>>();
    for (const r of p.seen) {
      const key = `${r.kind}${r.block ?? ""}`;
      idsByRequest.set(key, (idsByRequest.get(key) ?? new Set()).add(r.headers["x-ms-client-request-id"]));
    }
    expect([...idsByRequest.values()].every((ids) => ids.size === 1)).toBe(true);
    expect(new Set([...idsByRequest.values()].flatMap((ids) => [...ids])).size).toBe(idsByRequest.size);
    // Faulted tries report nothing: one report per accepted block.
    expect(reports).toHaveLength(5);
    expect((await readBack(name)).bytes.equals(await bytesOf(file))).toBe(true);
  });

  test.each([
    { label: "one request", size: 100 },
    { label: "blocks", size: MIB + 1 },
  ])("no answer after four tries fails as no connection, without a status ($label)", async ({ size }) => {
    const p = await throughProxy({ fault: () => "drop" });
    const waits: number[] = [];
    const reports: number[] = [];
    const name = uniqueName("drop");
    const failure = await up
      .uploadBlob(name, fileOf(size), (n) => reports.push(n), noWait(waits))
      .catch((e: unknown) => e);
    expect(failure).toMatchObject({ name: "BlobUploadError", failure: "no-connection", status: undefined });
    // Four tries of the request that failed, then no list.
    expect(waits.filter((ms) => ms === 12000).length).toBeGreaterThanOrEqual(1);
    expect(p.seen.some((r) => r.kind === "blocklist")).toBe(false);
    expect(reports).toEqual([]);
    expect((await readBack(name)).status).toBe(404);
  });

  test("one request: a 503 is tried again and the one report comes with the final answer", async () => {
    let first = true;
    await throughProxy({
      fault: () => {
        const f = first ? "503" : undefined;
        first = false;
        return f;
      },
    });
    const reports: number[] = [];
    const waits: number[] = [];
    const file = fileOf(1000);
    const name = uniqueName("single503");
    await up.uploadBlob(name, file, (n) => reports.push(n), noWait(waits));
    expect(reports).toEqual([100]);
    expect(waits).toEqual([0]);
    expect((await readBack(name)).bytes.equals(await bytesOf(file))).toBe(true);
  });
});

describe("a block that fails", () => {
  beforeEach(async () => {
    installSettings();
    await wipeDocuments();
  });

  test("a refusal stops the upload: no block starts and no try follows; answers in flight are ignored; no list", async () => {
    let failed = false;
    const reports: number[] = [];
    const tries = new Map<number, number>();
    const p = await throughProxy({
      fault: (r) => {
        const k = (tries.get(r.block!) ?? 0) + 1;
        tries.set(r.block!, k);
        if (r.block === 2 && k === 1) return "503";
        return r.block === 1 ? "403" : undefined;
      },
      // The other blocks' answers wait until the upload has failed.
      gate: (held) => (failed ? held[0] : undefined),
    });
    // Block 2's wait for its second try lasts until the upload has failed.
    const waiting: (() => void)[] = [];
    const wait = () => new Promise<void>((r) => waiting.push(r));
    const watch = observeFetch();
    try {
      const failure = await up
        .uploadBlob(uniqueName("stop"), fileOf(12 * BLOCK), (n) => reports.push(n), { wait })
        .catch((e: unknown) => e);
      expect(failure).toMatchObject({ name: "BlobUploadError", status: 403 });
      failed = true;
      const before = watch.state.calls.length;
      p.reconsider();
      await vi.waitFor(() => expect(waiting).toHaveLength(1));
      waiting[0]!();
      await vi.waitFor(() => expect(p.held()).toEqual([]));
      await vi.waitFor(() => expect(watch.state.open).toBe(0));
      await new Promise((r) => setImmediate(r));
      expect(watch.state.calls.length).toBe(before);
    } finally {
      watch.restore();
    }
    expect(Object.fromEntries(tries)).toEqual({ 0: 1, 1: 1, 2: 1, 3: 1, 4: 1 });
    expect(p.seen.some((r) => r.kind === "blocklist")).toBe(false);
    expect(reports).toEqual([]);
  });

  test("failing all four tries fails the page's upload, and no record is written", async () => {
    const user = { id: "UploaderUser00000001", contactName: "Up", phoneNo: "+15550111" };
    storeSessionUser(user);
    const p = await throughProxy({ fault: (r) => (r.kind === "blocklist" ? "503" : undefined) });
    const waits: number[] = [];
    const outcome = await flow.uploadAndSave(
      fileOf(MIB + 1, "Three Blocks.bin"),
      flow.topFolder(user.id),
      user.id,
      user,
      () => {},
      noWait(waits),
    );
    expect(outcome).toMatchObject({
      failed: { stage: "blob", failure: "refused", status: 503 },
      error: { name: "BlobUploadError", status: 503 },
    });
    expect(waits).toEqual([0, 4000, 12000]);
    expect(p.seen.filter((r) => r.kind === "blocklist")).toHaveLength(4);
    expect(await rs.listFiles()).toEqual([]);
    expect((await readBack(`${user.id}/three-blocks.bin`)).status).toBe(404);
  });

  test("the same upload without the fault writes the blob and then its record", async () => {
    const user = { id: "UploaderUser00000002", contactName: "", phoneNo: "+15550112" };
    storeSessionUser(user);
    await throughProxy();
    const file = fileOf(MIB + 1, "Three Blocks.bin", "application/octet-stream");
    const outcome = await flow.uploadAndSave(file, flow.topFolder(user.id), user.id, user, () => {});
    expect(outcome).toEqual({ id: expect.stringMatching(/^[A-Za-z0-9]{20}$/) });
    const { id } = outcome as { id: string };
    const [record] = await rs.listFiles();
    expect(record).toMatchObject({ id, fileName: "three-blocks.bin", fileSize: MIB + 1 });
    // The stored link names the blob without the token; the blob is byte-exact.
    expect(record!.fileLink).toBe(`${proxy!.endpoint}/storage/${user.id}/three-blocks.bin`);
    expect((await readBack(`${user.id}/three-blocks.bin`)).bytes.equals(await bytesOf(file))).toBe(true);
  });
});

describe("names that fold together", () => {
  const user = { id: "UploaderUser00000003", contactName: "Ана", phoneNo: "+15550113" };
  const upload = (file: File) => flow.uploadAndSave(file, flow.topFolder(user.id), user.id, user, () => {});
  const at = (fileName: string) => `${user.id}/${fileName}`;
  const TAGGED = (stem: string, extension: string) =>
    new RegExp(`^${stem}-[0-9a-f]{16}${extension.replace(".", "\\.")}$`);

  beforeEach(async () => {
    installSettings();
    await wipeDocuments();
    await wipeBlobs(`${user.id}/`);
    storeSessionUser(user);
    await throughProxy();
  });

  test.each([
    // The first name keeps the stored name it has always had; the second, folding onto it, is tagged.
    ["Müller Rechnung.pdf", "Möller Rechnung.pdf", "mller-rechnung.pdf", TAGGED("mller-rechnung", ".pdf")],
    ["Grüße.txt", "Größe.txt", "gre.txt", TAGGED("gre", ".txt")],
    ["Report.pdf", "report.pdf", "report.pdf", TAGGED("report", ".pdf")],
    ["photo_1.jpg", "photo1.jpg", "photo1.jpg", TAGGED("photo1", ".jpg")],
    ["Invoice (1).pdf", "Invoice 1.pdf", "invoice-1.pdf", TAGGED("invoice-1", ".pdf")],
    ["Отчёт a.pdf", "Счёт a.pdf", "-a.pdf", TAGGED("-a", ".pdf")],
    ["🎉 party.jpg", "🎂 party.jpg", "-party.jpg", TAGGED("-party", ".jpg")],
    // Names in another script are tagged whole already, and differ without a clash.
    ["Отчёт.pdf", "Счёт.pdf", "38f8f032b2ff9a39.pdf", "dc4b84f549dec106.pdf"],
  ])("%s, then %s, then the first again: two files, each re-upload replacing its own", async (a, b, aName, bName) => {
    const first = fileOf(100, a, "application/pdf");
    const second = fileOf(200, b, "application/pdf");
    const again = fileOf(300, a, "application/pdf");
    for (const file of [first, second, again]) expect(await upload(file)).toHaveProperty("id");

    const records = await rs.listFiles();
    expect(records.map((r) => r.displayName).sort()).toEqual([a, b].sort());
    const recordOf = (displayName: string) => records.find((r) => r.displayName === displayName)!;
    expect(recordOf(a)).toMatchObject({
      fileName: aName,
      fileSize: 300,
      fileLink: `${proxy!.endpoint}/storage/${at(aName)}`,
    });
    expect(recordOf(b).fileName).toMatch(bName);
    expect(recordOf(b)).toMatchObject({
      fileSize: 200,
      fileLink: `${proxy!.endpoint}/storage/${at(recordOf(b).fileName)}`,
    });
    expect((await readBack(at(aName))).bytes.equals(await bytesOf(again))).toBe(true);
    expect((await readBack(at(recordOf(b).fileName))).bytes.equals(await bytesOf(second))).toBe(true);
  });

  // The second upload looks at the place and commits while the first one's commit is held
  // back from the service: both looked before either had stored a blob or written a record.
  test.each([
    { first: "Race1.txt", second: "race1.txt", size: 700 },
    { first: "Race1.txt", second: "race1.txt", size: MIB + 1 },
    { first: "Race1.txt", second: "Race1.txt", size: 700 },
    { first: "Race1.txt", second: "Race1.txt", size: MIB + 1 },
  ])("$first and $second ($size bytes) at the same moment: two rows, each with its own bytes", async (c) => {
    await proxy!.close();
    let finalWrites = 0;
    let firstHeld!: () => void;
    const held = new Promise<void>((ok) => (firstHeld = ok));
    let release!: () => void;
    const released = new Promise<void>((ok) => (release = ok));
    const p = await throughProxy({
      delay: (r) => {
        if (r.kind === "block" || (finalWrites += 1) !== 1) return undefined;
        firstHeld();
        return released;
      },
    });
    const a = fileOf(c.size, c.first, "text/plain");
    const b = fileOf(c.size + 1, c.second, "text/plain");
    const uploadingA = upload(a);
    await held;
    const outcomeB = await upload(b);
    release();
    const outcomeA = await uploadingA;

    // The second stored its bytes first and keeps the plain name; the first goes on to its tagged name.
    const plain = "race1.txt";
    const records = await rs.listFiles();
    expect(records).toHaveLength(2);
    for (const [outcome, file, fileName] of [
      [outcomeA, a, up.taggedFileName(plain, c.first)],
      [outcomeB, b, plain],
    ] as const) {
      const record = records.find((r) => r.id === (outcome as { id?: string }).id);
      expect(record).toMatchObject({
        fileName,
        displayName: file.name,
        fileSize: file.size,
        fileLink: `${p.endpoint}/storage/${at(fileName)}`,
      });
      expect((await readBack(at(fileName))).bytes.equals(await bytesOf(file))).toBe(true);
    }
    // New files claim their name in the write that commits them, and only there; each
    // commit carries its upload's id, one per upload.
    const writes = p.seen.filter((r) => r.kind !== "head");
    for (const r of writes) expect(r.headers["if-none-match"]).toBe(r.kind === "block" ? undefined : "*");
    const commits = writes.filter((r) => r.kind !== "block");
    for (const r of commits) expect(r.headers["x-ms-meta-uploadid"]).toMatch(UUID);
    expect(new Set(commits.map((r) => r.headers["x-ms-meta-uploadid"])).size).toBe(2);
  });

  test.each([42, { n: 1 }])(
    "a record whose displayName is %j is named by the upload that takes it over; another name is then tagged",
    async (displayName) => {
      await setDoc(doc(collection(rs.appRoot(), "OV_FILE_LIST"), "Nameless000000000001"), {
        ...file({ displayName: displayName as unknown as string }),
        fileName: "notes.txt",
      });
      const first = fileOf(100, "Notes.txt", "text/plain");
      const second = fileOf(200, "NOTES.txt", "text/plain");
      expect(await upload(first)).toEqual({ id: "Nameless000000000001" });
      const outcome = await upload(second);
      expect(outcome).toHaveProperty("id");

      const records = await rs.listFiles();
      expect(records.map((r) => [r.id, r.displayName, r.fileName]).sort()).toEqual(
        [
          ["Nameless000000000001", "Notes.txt", "notes.txt"],
          [(outcome as { id: string }).id, "NOTES.txt", up.taggedFileName("notes.txt", "NOTES.txt")],
        ].sort(),
      );
      expect((await readBack(at("notes.txt"))).bytes.equals(await bytesOf(first))).toBe(true);
    },
  );

  // What lies at the picked file's place before it is uploaded, and where the upload goes.
  const picked = "Report.pdf";
  const place = { plain: "report.pdf", tagged: "", third: "" };
  const file = (fields: Partial<FileRecord>): Partial<FileRecord> => topLevelFile(user, fields);
  /**
   * A record (unless `fields` is absent) and a blob under one of the names: stored a moment
   * ago (`true`), marked as left behind by its upload ("left"), two days old by the service's
   * clock ("old"), or stored a moment ago and read without the service's clock while the
   * page's own runs two days ahead ("undated").
   */
  type Seed = { at: keyof typeof place; fields?: Partial<FileRecord>; blob?: true | "left" | "old" | "undated" };
  const someoneElse = { id: "SomeoneElseUser00001", uname: "", phone: "+15550999" };
  const otherFiles: Seed[] = [
    { at: "plain", fields: file({ displayName: "report.pdf" }), blob: true },
    { at: "tagged", fields: file({ displayName: "REPORT.pdf" }), blob: true },
  ];

  test.each<{ label: string; seeds: Seed[]; goes: keyof typeof place | null; replaces?: number }>([
    { label: "nothing there", seeds: [], goes: "plain" },
    {
      label: "the same name: its record is updated",
      seeds: [{ at: "plain", fields: file({ displayName: picked }), blob: true }],
      goes: "plain",
      replaces: 0,
    },
    {
      label: "a file of another name: tagged, the other file untouched",
      seeds: [{ at: "plain", fields: file({ displayName: "report.pdf" }), blob: true }],
      goes: "tagged",
    },
    {
      label: "a folder of that name: tagged, the folder's record untouched",
      seeds: [{ at: "plain", fields: file({ isFile: "N", displayName: picked }) }],
      goes: "tagged",
    },
    {
      label: "a file record without a text displayName (another client's): the same file",
      seeds: [{ at: "plain", fields: file({ displayName: { n: 1 } as unknown as string }), blob: true }],
      goes: "plain",
      replaces: 0,
    },
    {
      label: "a file of that very name the uploader has no access to: tagged, that file untouched",
      seeds: [
        {
          at: "plain",
          fields: file({ displayName: picked, access: [someoneElse.id], accessNames: [someoneElse] }),
          blob: true,
        },
      ],
      goes: "tagged",
    },
    {
      label: "a blob stored a moment ago without a record (its upload may be writing it): kept, the file is tagged",
      seeds: [{ at: "plain", blob: true }],
      goes: "tagged",
    },
    {
      label: "a blob without a record that its upload marked as left behind: replaced under the plain name",
      seeds: [{ at: "plain", blob: "left" }],
      goes: "plain",
    },
    {
      label: "a blob without a record, two days old: replaced under the plain name",
      seeds: [{ at: "plain", blob: "old" }],
      goes: "plain",
    },
    {
      label:
        "a blob without a record whose age the service's clock does not tell: kept, whatever the page's clock says",
      seeds: [{ at: "plain", blob: "undated" }],
      goes: "tagged",
    },
    {
      label: "a record two days old over its blob: that file is kept, the upload is tagged",
      seeds: [{ at: "plain", fields: file({ displayName: "report.pdf" }), blob: "old" }],
      goes: "tagged",
    },
    {
      label: "the file under its tagged name, the plain name's record removed: replaced where it is",
      seeds: [
        { at: "plain", blob: true },
        { at: "tagged", fields: file({ displayName: picked }), blob: true },
      ],
      goes: "tagged",
      replaces: 1,
    },
    {
      label: "the tagged name held by yet another name: the uploader's own name",
      seeds: otherFiles,
      goes: "third",
    },
    {
      label: "all three names held by other files: nothing is written",
      seeds: [...otherFiles, { at: "third", fields: file({ displayName: "REPORT.PDF" }), blob: true }],
      goes: null,
    },
  ])("$label", async ({ seeds, goes, replaces }) => {
    const names = up.storedNames(picked, user.id);
    Object.assign(place, { plain: names[0], tagged: names[1], third: names[2] });
    const ids = seeds.map((_, i) => `Seeded${i}`.padEnd(20, "0"));
    const recordCount = seeds.filter((seed) => seed.fields).length;
    const seededBytes: Buffer[] = [];
    for (const [i, seed] of seeds.entries()) {
      if (seed.fields) {
        await setDoc(doc(collection(rs.appRoot(), "OV_FILE_LIST"), ids[i]), {
          ...seed.fields,
          fileName: place[seed.at],
        });
      }
      const content = fileOf(50 + i);
      seededBytes.push(await bytesOf(content));
      if (!seed.blob) continue;
      const uploadId = up.newUploadId();
      await up.uploadBlob(at(place[seed.at]), content, () => {}, { write: { condition: { kind: "any" }, uploadId } });
      if (seed.blob === "left")
        expect(await up.markLeftBehind(at(place[seed.at]), uploadId, { lookLimitMs: 10_000 })).toBe(true);
    }
    // The service's clock runs two days ahead for the blobs seeded as old.
    const pathsOf = (kind: Seed["blob"]) =>
      seeds.filter((seed) => seed.blob === kind).map((seed) => `/storage/${at(place[seed.at])}`);
    const [old, undated] = [pathsOf("old"), pathsOf("undated")];
    await proxy!.close();
    const p = await throughProxy({
      answerHeaders: (r, headers) => {
        if (r.kind !== "head") return;
        if (old.some((path) => r.path.endsWith(path)) && headers["last-modified"]) {
          headers.date = new Date(Date.parse(headers["last-modified"]) + 2 * 86_400_000).toUTCString();
        }
        if (undated.some((path) => r.path.endsWith(path))) delete headers.date;
      },
    });
    if (undated.length > 0) vi.useFakeTimers({ toFake: ["Date"], now: Date.now() + 2 * 86_400_000 });
    const states = Object.fromEntries(
      await Promise.all(seeds.map(async (seed) => [seed.at, await up.blobState(at(place[seed.at]))] as const)),
    );
    p.seen.length = 0;
    const content = fileOf(700, picked, "application/pdf");
    const outcome = await upload(content).finally(() => vi.useRealTimers());

    const records = Object.fromEntries(
      (await getDocs(collection(rs.appRoot(), "OV_FILE_LIST"))).docs.map((d) => [d.id, d.data()]),
    );
    const writes = p.seen.filter((r) => r.kind !== "head");
    if (goes === null) {
      expect(outcome).toEqual({ failed: { stage: "name" } });
      expect(p.seen).toEqual([]);
      expect(Object.keys(records)).toHaveLength(recordCount);
    } else {
      expect(outcome).toHaveProperty("id");
      const { id } = outcome as { id: string };
      expect(id === ids[replaces ?? -1]).toBe(replaces !== undefined);
      // A record taken over is named as picked, whatever name it held.
      expect(records[id]).toMatchObject({
        fileName: place[goes],
        displayName: picked,
        location: user.id,
        fileSize: 700,
      });
      expect(Object.keys(records)).toHaveLength(recordCount + (replaces === undefined ? 1 : 0));
      expect((await readBack(at(place[goes]))).bytes.equals(await bytesOf(content))).toBe(true);
      // The write that stored the file: only over the very blob found there (this file's, or
      // one without a record), else only where no blob is.
      const replacedBlob = states[goes];
      const expected = replacedBlob ? { "if-match": replacedBlob.etag } : { "if-none-match": "*" };
      expect({
        "if-match": writes.at(-1)!.headers["if-match"],
        "if-none-match": writes.at(-1)!.headers["if-none-match"],
      }).toEqual({ "if-match": undefined, "if-none-match": undefined, ...expected });
    }
    // Every seeded record but the one replaced is as it was, and so is its blob, but for a
    // blob without a record that the upload replaced.
    for (const [i, seed] of seeds.entries()) {
      if (i === replaces) continue;
      if (seed.fields) expect(records[ids[i]!]).toEqual({ ...seed.fields, fileName: place[seed.at] });
      if (seed.blob && seed.at !== goes) {
        expect((await readBack(at(place[seed.at]))).bytes.equals(seededBytes[i]!)).toBe(true);
      }
    }
  });
});

describe("an upload knows its own bytes and the record it replaces", () => {
  const user = { id: "UploaderUser00000004", contactName: "Ola", phoneNo: "+15550114" };
  const at = (fileName: string, owner = user.id) => `${owner}/${fileName}`;
  const uploadAs = (who: typeof user, file: File, options: UploadFlowOptions = {}) =>
    flow.uploadAndSave(file, flow.topFolder(who.id), who.id, who, () => {}, options);
  const fileRef = (id: string) => doc(collection(rs.appRoot(), "OV_FILE_LIST"), id);
  /** A file record of `user`'s at the top level, as another client or an earlier upload left it. */
  const seedFile = (id: string, fields: Record<string, unknown>) => setDoc(fileRef(id), topLevelFile(user, fields));
  const allFiles = async () =>
    (await getDocs(collection(rs.appRoot(), "OV_FILE_LIST"))).docs.map((d) => ({
      ...(d.data() as Partial<FileRecord>),
      id: d.id,
    }));
  const expectStored = async (blobName: string, file: File) =>
    expect((await readBack(blobName)).bytes.equals(await bytesOf(file))).toBe(true);
  const outcomeId = (outcome: unknown) => (outcome as { id: string }).id;
  /**
   * The document store's commits refused with an answer that says so (403, as for a write its
   * rules deny), or never answered (the request never reaches the store).
   */
  const storeCommits = (answer: "refuse" | "never") =>
    vi.spyOn(globalThis, "fetch").mockImplementation((input, init) => {
      const url = input instanceof Request ? input.url : String(input);
      if (!url.includes(":commit")) return realFetch(input, init);
      if (answer === "never") return new Promise<Response>(() => {});
      const refusal = {
        error: { code: 403, message: "Missing or insufficient permissions.", status: "PERMISSION_DENIED" },
      };
      return Promise.resolve(
        new Response(JSON.stringify(refusal), { status: 403, headers: { "Content-Type": "application/json" } }),
      );
    });

  beforeEach(async () => {
    installSettings();
    await wipeDocuments();
    await wipeBlobs(`${user.id}/`);
    storeSessionUser(user);
  });

  test.each([
    { size: 700, plain: "free" },
    { size: MIB + 1, plain: "free" },
    { size: 700, plain: "held" },
    { size: MIB + 1, plain: "held" },
    { size: 700, plain: "left behind by an earlier try" },
    { size: MIB + 1, plain: "left behind by an earlier try" },
    // Every try's answer is lost: the blob read before giving up is the upload's own.
    { size: 700, plain: "free", every: true },
    { size: MIB + 1, plain: "free", every: true },
  ])(
    "the service applies the commit and its answer is lost ($size bytes, plain name $plain, every try: $every): the blob is the upload's own",
    async ({ size, plain, every = false }) => {
      if (plain === "held") await seedFile("OtherFile00000000001", { fileName: "lost.txt", displayName: "lost.txt" });
      const left = plain !== "free" && plain !== "held";
      if (left) {
        const earlier = up.newUploadId();
        await up.uploadBlob(at("lost.txt"), fileOf(30), () => {}, {
          write: { condition: { kind: "any" }, uploadId: earlier },
        });
        expect(await up.markLeftBehind(at("lost.txt"), earlier, { lookLimitMs: 10_000 })).toBe(true);
      }
      // The answer lost is that of the first commit that can store the file: over the blob
      // left behind, the one made on condition of its ETag.
      let commits = 0;
      const p = await throughProxy({
        dropAnswer: (r) =>
          (r.kind === "blob" || r.kind === "blocklist") &&
          (!left || r.headers["if-match"] !== undefined) &&
          ((commits += 1) === 1 || every),
      });
      const file = fileOf(size, "Lost.txt", "text/plain");
      const outcome = await uploadAs(user, file, noWait([]));

      const names = up.storedNames("Lost.txt", user.id);
      const goes = plain === "held" ? names[1]! : names[0]!;
      expect(outcome).toHaveProperty("id");
      const mine = (await allFiles()).filter((r) => r.displayName === "Lost.txt");
      expect(mine).toEqual([expect.objectContaining({ id: outcomeId(outcome), fileName: goes, fileSize: size })]);
      await expectStored(at(goes), file);
      // Nothing went on to a later name.
      for (const name of names.slice(names.indexOf(goes) + 1)) expect((await readBack(at(name))).status).toBe(404);
      // The commit was sent again (refused as taken, or every try unanswered), and the blob read back carried this upload's id.
      const sent = p.seen.filter((r) => r.kind === "blob" || r.kind === "blocklist");
      expect(sent).toHaveLength(every ? 4 : left ? 3 : 2);
      expect(new Set(sent.map((r) => r.headers["x-ms-meta-uploadid"])).size).toBe(1);
      expect(p.seen.at(-1)!.kind).toBe("head");
    },
  );

  test("a record write refused, then one never answered, then a third try: only the refused one frees its blob's name", async () => {
    const other = fileOf(60, "retry.txt");
    await seedFile("OtherFile00000000002", { fileName: "retry.txt", displayName: "retry.txt" });
    await up.uploadBlob(at("retry.txt"), other, () => {});
    await throughProxy();
    const [, tagged, own] = up.storedNames("Retry.txt", user.id);
    const tries = [
      { answer: "refuse", applied: "no", leftBehind: true },
      { answer: "never", applied: "unknown", leftBehind: false },
    ] as const;
    for (const c of tries) {
      const spy = storeCommits(c.answer);
      const attempt = fileOf(500, "Retry.txt", "text/plain");
      try {
        expect(await uploadAs(user, attempt, { lookupLimitMs: 500 })).toMatchObject({
          failed: { stage: "record", replaced: false, applied: c.applied },
        });
      } finally {
        spy.mockRestore();
      }
      // The second try stores its bytes over the blob the first one marked, and leaves it unmarked:
      // its record may still be written.
      await expectStored(at(tagged!), attempt);
      expect(await up.blobState(at(tagged!))).toMatchObject({
        leftBehind: c.leftBehind,
        uploadId: expect.stringMatching(UUID),
      });
    }

    const last = fileOf(700, "Retry.txt", "text/plain");
    const outcome = await uploadAs(user, last);
    expect(outcome).toHaveProperty("id");
    const files = await allFiles();
    expect(files.map((r) => [r.displayName, r.fileName]).sort()).toEqual(
      [
        ["Retry.txt", own],
        ["retry.txt", "retry.txt"],
      ].sort(),
    );
    expect(files.find((r) => r.displayName === "Retry.txt")).toMatchObject({ id: outcomeId(outcome), fileSize: 700 });
    await expectStored(at(own!), last);
    await expectStored(at("retry.txt"), other);
  });

  test.each([700, MIB + 1])(
    "two folding names over one nameless record at the same moment (%i bytes): one takes it over, the other is tagged",
    async (size) => {
      await seedFile("Nameless000000000002", { fileName: "notes.txt", displayName: 42 });
      await throughProxy();
      const picks = [fileOf(size, "Notes.txt", "text/plain"), fileOf(size + 1, "NOTES.txt", "text/plain")];
      const outcomes = await Promise.all(picks.map((file) => uploadAs(user, file)));

      const files = await allFiles();
      expect(files).toHaveLength(2);
      expect(outcomes.map(outcomeId).sort()).toEqual(files.map((r) => r.id).sort());
      expect(files.map((r) => r.id)).toContain("Nameless000000000002");
      for (const file of picks) {
        const record = files.find((r) => r.displayName === file.name)!;
        expect(record).toMatchObject({ fileSize: file.size });
        const expectedName =
          record.id === "Nameless000000000002" ? "notes.txt" : up.taggedFileName("notes.txt", file.name);
        expect(record.fileName).toBe(expectedName);
        await expectStored(at(expectedName), file);
      }
    },
  );

  test.each([
    { label: "renames it", change: { displayName: "Renamed.pdf" } },
    {
      label: "takes the uploader's grant away",
      change: { access: ["SomeoneElseUser00002"], accessNames: [{ id: "SomeoneElseUser00002", uname: "", phone: "" }] },
    },
  ])("another client $label while its re-upload's bytes travel: that record is updated, none is added", async (c) => {
    await seedFile("ReUpload000000000001", { fileName: "report.pdf", displayName: "Report.pdf" });
    let release: (() => void) | undefined;
    await throughProxy({
      delay: (r) => (r.kind === "blob" ? new Promise<void>((ok) => (release = ok)) : undefined),
    });
    const uploading = uploadAs(user, fileOf(900, "Report.pdf", "application/pdf"));
    await vi.waitFor(() => expect(release).toBeDefined());
    await setDoc(fileRef("ReUpload000000000001"), c.change, { merge: true });
    release!();
    expect(await uploading).toEqual({ id: "ReUpload000000000001" });
    const files = await allFiles();
    expect(files).toEqual([expect.objectContaining({ id: "ReUpload000000000001", fileSize: 900, ...c.change })]);
  });

  test("three uploaders of one name in a folder shared with them: each has a name of their own, kept by their re-uploads", async () => {
    const owner = { id: "FolderOwner000000001", contactName: "", phoneNo: "+15550120" };
    const users = [1, 2, 3].map((n) => ({
      id: `TeamUser${n}`.padEnd(20, "0"),
      contactName: "",
      phoneNo: `+1555012${n}`,
    }));
    await setDoc(fileRef("TeamFolder0000000001"), {
      isFile: "N",
      fileName: "team",
      displayName: "team",
      location: owner.id,
      pid: owner.id,
      access: [owner.id, ...users.map((u) => u.id)],
      accessNames: [],
      updateOn: 1,
      isActive: "Y",
    });
    await wipeBlobs(`${owner.id}/`);
    await throughProxy();
    const folder = await flow.loadFolder("TeamFolder0000000001", users[0]!.id);
    const uploadInto = (who: (typeof users)[number], file: File) => {
      storeSessionUser(who);
      return flow.uploadAndSave(file, folder, "TeamFolder0000000001", who, () => {});
    };
    const picks = users.map((_, i) => fileOf(100 + i, "Report.pdf", "application/pdf"));
    const ids: string[] = [];
    for (const [i, who] of users.entries()) ids.push(outcomeId(await uploadInto(who, picks[i]!)));
    // The third uploads again: their own file is replaced.
    const again = fileOf(300, "Report.pdf", "application/pdf");
    expect(await uploadInto(users[2]!, again)).toEqual({ id: ids[2] });

    const files = (await allFiles()).filter((r) => r.isFile === "Y");
    expect(files).toHaveLength(3);
    const expected = [
      [users[0]!, up.storedNames("Report.pdf", users[0]!.id)[0]!, picks[0]!],
      [users[1]!, up.storedNames("Report.pdf", users[1]!.id)[1]!, picks[1]!],
      [users[2]!, up.storedNames("Report.pdf", users[2]!.id)[2]!, again],
    ] as const;
    for (const [i, [who, fileName, content]] of expected.entries()) {
      expect(files.find((r) => r.id === ids[i])).toMatchObject({
        fileName,
        location: `${owner.id}/team`,
        access: [who.id],
        fileSize: content.size,
      });
      await expectStored(`${owner.id}/team/${fileName}`, content);
    }
  });

  test("two windows of one user pick Report.pdf at the same moment beside report.pdf: the tagged name and the uploader's own", async () => {
    await seedFile("OtherFile00000000003", { fileName: "report.pdf", displayName: "report.pdf" });
    let commits = 0;
    let firstHeld!: () => void;
    const held = new Promise<void>((ok) => (firstHeld = ok));
    let release!: () => void;
    const released = new Promise<void>((ok) => (release = ok));
    await throughProxy({
      delay: (r) => {
        if (r.kind !== "blob" || (commits += 1) !== 1) return undefined;
        firstHeld();
        return released;
      },
    });
    const first = fileOf(400, "Report.pdf", "application/pdf");
    const second = fileOf(401, "Report.pdf", "application/pdf");
    const uploadingFirst = uploadAs(user, first);
    await held;
    const outcomeSecond = await uploadAs(user, second);
    release();
    const outcomeFirst = await uploadingFirst;

    const [, tagged, own] = up.storedNames("Report.pdf", user.id);
    const files = await allFiles();
    expect(files).toHaveLength(3);
    for (const [outcome, file, fileName] of [
      [outcomeSecond, second, tagged!],
      [outcomeFirst, first, own!],
    ] as const) {
      expect(files.find((r) => r.id === outcomeId(outcome))).toMatchObject({ fileName, fileSize: file.size });
      await expectStored(at(fileName), file);
    }
  });

  test.each<{
    label: string;
    seed?: Record<string, unknown>;
    blob?: true;
    size?: number;
    refused?: "block";
    code?: string;
    outcome: "third" | "refused";
  }>([
    {
      label: "the tagged name's commit refused as taken: the file goes on to the uploader's own name",
      seed: { fileName: "report.pdf", displayName: "report.pdf" },
      code: "BlobAlreadyExists",
      outcome: "third",
    },
    {
      label: "a new file's commit refused with another 409: the upload fails as refused",
      code: "LeaseIdMissing",
      outcome: "refused",
    },
    {
      label:
        "a replacing write (over the blob it read) refused with 409: the upload fails as refused, the record stays",
      seed: { fileName: "report.pdf", displayName: "Report.pdf" },
      blob: true,
      code: "BlobAlreadyExists",
      outcome: "refused",
    },
    {
      label: "a block refused with 409 without a readable code: never a taken name, the upload fails as refused",
      size: MIB + 1,
      refused: "block",
      outcome: "refused",
    },
  ])("$label", async (c) => {
    if (c.seed) await seedFile("Seeded00000000000001", c.seed);
    if (c.blob) await up.uploadBlob(at("report.pdf"), fileOf(40), () => {});
    const before = await allFiles();
    let refusals = 0;
    const p = await throughProxy({
      fault: (r) =>
        r.kind === (c.refused ?? "blob") && (refusals += 1) === 1 ? { status: 409, code: c.code } : undefined,
    });
    const file = fileOf(c.size ?? 500, "Report.pdf", "application/pdf");
    const outcome = await uploadAs(user, file, noWait([]));
    const commits = p.seen.filter((r) => r.kind === "blob" || r.kind === "blocklist");
    if (c.outcome === "third") {
      const own = up.storedNames("Report.pdf", user.id)[2]!;
      expect((await allFiles()).find((r) => r.id === outcomeId(outcome))).toMatchObject({ fileName: own });
      await expectStored(at(own), file);
      expect(commits).toHaveLength(2);
    } else {
      expect(outcome).toMatchObject({ failed: { stage: "blob", failure: "refused", status: 409 } });
      expect(commits).toHaveLength(c.refused ? 0 : 1);
      expect(await allFiles()).toEqual(before);
    }
  });

  test("a record write that lands after the upload gave up: no mark, and uploads meanwhile take the next names", async () => {
    await throughProxy();
    // The store keeps the first record write and applies it once the test lets it go.
    let landed!: Promise<void>;
    let land!: () => void;
    const kept = new Promise<void>((ok) => (land = ok));
    let commits = 0;
    const spy = vi.spyOn(globalThis, "fetch").mockImplementation((input, init) => {
      const url = input instanceof Request ? input.url : String(input);
      if (!url.includes(":commit") || (commits += 1) !== 1) return realFetch(input, init);
      landed = kept.then(async () => void (await realFetch(input, init)).arrayBuffer());
      return new Promise<Response>(() => {});
    });
    try {
      const first = fileOf(300, "Late1.txt", "text/plain");
      expect(await uploadAs(user, first, { lookupLimitMs: 500 })).toMatchObject({
        failed: { stage: "record", replaced: false, applied: "unknown" },
      });
      const [plain, tagged] = up.storedNames("Late1.txt", user.id);
      expect(await up.blobState(at(plain!))).toMatchObject({ leftBehind: false });
      // Inside the gap: another window's folding name, then the own retry.
      const folding = fileOf(301, "LATE1.txt", "text/plain");
      const retry = fileOf(302, "Late1.txt", "text/plain");
      const foldingId = outcomeId(await uploadAs(user, folding));
      const retryId = outcomeId(await uploadAs(user, retry));
      land();
      await landed;

      const files = await allFiles();
      expect(files).toHaveLength(3);
      const late = files.find((r) => r.id !== foldingId && r.id !== retryId)!;
      const expected = [
        [late, plain!, first],
        [files.find((r) => r.id === foldingId)!, up.taggedFileName(plain!, "LATE1.txt"), folding],
        [files.find((r) => r.id === retryId)!, tagged!, retry],
      ] as const;
      // Each record names a blob of its own, which holds its own bytes.
      for (const [record, fileName, content] of expected) {
        expect(record).toMatchObject({ fileName, displayName: content.name, fileSize: content.size });
        await expectStored(at(fileName), content);
      }
    } finally {
      spy.mockRestore();
    }
  });

  test("a re-upload over a blob that changed while its bytes travelled: refused, nothing written over the other file", async () => {
    const blobAt = at("report.pdf");
    await seedFile("ReUpload000000000002", { fileName: "report.pdf", displayName: "Report.pdf" });
    await up.uploadBlob(blobAt, fileOf(20), () => {});
    // The service's clock says the blob is two days old; the re-upload's commit is held back.
    let held!: () => void;
    const commitHeld = new Promise<void>((ok) => (held = ok));
    let release!: () => void;
    const released = new Promise<void>((ok) => (release = ok));
    let replacing = 0;
    await throughProxy({
      answerHeaders: (r, headers) => {
        if (r.kind === "head" && headers["last-modified"]) {
          headers.date = new Date(Date.parse(headers["last-modified"]) + 2 * 86_400_000).toUTCString();
        }
      },
      delay: (r) => {
        if (r.kind !== "blob" || r.headers["if-match"] === undefined || (replacing += 1) !== 1) return undefined;
        held();
        return released;
      },
    });
    const reUpload = uploadAs(user, fileOf(900, "Report.pdf", "application/pdf"));
    await commitHeld;
    // Another client removes the record; an upload of a folding name finds the old blob without
    // a record and stores its file there.
    await deleteDoc(fileRef("ReUpload000000000002"));
    const other = fileOf(901, "REPORT.pdf", "application/pdf");
    const otherId = outcomeId(await uploadAs(user, other));
    release();

    expect(await reUpload).toMatchObject({ failed: { stage: "changed" } });
    expect(await allFiles()).toEqual([
      expect.objectContaining({ id: otherId, fileName: "report.pdf", displayName: "REPORT.pdf", fileSize: 901 }),
    ]);
    await expectStored(blobAt, other);
  });

  test.each([
    { label: "the read after a refused commit", hang: "head", refuseCommit: true, store: "answers" },
    { label: "the mark's read", hang: "head", refuseCommit: false, store: "refuses" },
    { label: "the mark's write", hang: "metadata", refuseCommit: false, store: "refuses" },
  ] as const)("$label never answers: the upload ends within its limit and says what happened", async (c) => {
    let refusals = 0;
    await throughProxy({
      fault: (r) => (c.refuseCommit && r.kind === "blob" && (refusals += 1) === 1 ? { status: 409 } : undefined),
      delay: (r) => (r.kind === c.hang ? new Promise<void>(() => {}) : undefined),
    });
    const spy = c.store === "refuses" ? storeCommits("refuse") : undefined;
    try {
      const outcome = await uploadAs(user, fileOf(200, "Hang.txt", "text/plain"), { lookupLimitMs: 300 });
      expect(outcome).toMatchObject(
        c.refuseCommit
          ? { failed: { stage: "blob", failure: "timed-out" } }
          : { failed: { stage: "record", replaced: false, applied: "no" } },
      );
    } finally {
      spy?.mockRestore();
    }
    expect(await allFiles()).toEqual([]);
  });
});
