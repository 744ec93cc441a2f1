// The record store against the document-store emulator, through the real lite client.
import { collection, doc, getDoc, getDocs, setDoc } from "firebase/firestore/lite";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi, type MockInstance } from "vitest";
import type { AccessName, CollectionName, FileRecord } from "../../src/records/recordTypes";
import { installSettings, stackInfo, storeSessionUser, wipeDocuments } from "./stack";

let rs: typeof import("../../src/records/recordStore");
let records: typeof import("../../src/records/recordTypes");

beforeAll(async () => {
  installSettings();
  rs = await import("../../src/records/recordStore");
  records = await import("../../src/records/recordTypes");
});

// Everything the store writes to the console, per method.
const consoleMethods = ["log", "info", "warn", "error", "debug"] as const;
let spies: Record<(typeof consoleMethods)[number], MockInstance>;
const logged = (method: (typeof consoleMethods)[number]) => spies[method].mock.calls.map((args) => args[0] as unknown);
const everythingLogged = () => consoleMethods.flatMap((m) => spies[m].mock.calls);

beforeEach(async () => {
  await wipeDocuments();
  spies = Object.fromEntries(
    consoleMethods.map((m) => [m, vi.spyOn(console, m).mockImplementation(() => {})]),
  ) as unknown as typeof spies;
});
afterEach(() => {
  vi.restoreAllMocks();
});

// Ids as the store makes them (20 letters and digits), chosen so their order is known.
const ID = (tag: string) => tag.padEnd(20, "0");
const OWNER = ID("Owner");

/** The stored fields of a document exactly as the store holds them (no `id` added). */
async function stored(name: CollectionName, id: string): Promise<Record<string, unknown> | undefined> {
  return (await getDoc(doc(collection(rs.appRoot(), name), id))).data();
}

/** Writes a document as another client of the store would, fields exactly as given. */
async function seed(name: CollectionName, id: string, fields: Record<string, unknown>): Promise<void> {
  await setDoc(doc(collection(rs.appRoot(), name), id), fields);
}

async function count(name: CollectionName): Promise<number> {
  return (await getDocs(collection(rs.appRoot(), name))).size;
}

const grant = (id: string, phone: string, uname = ""): AccessName => ({ id, uname, phone });

function fileRecord(fields: Partial<FileRecord> = {}): FileRecord {
  return {
    fileName: "report.pdf",
    displayName: "Report.pdf",
    fileSize: 10,
    isFile: "Y",
    location: OWNER,
    pid: OWNER,
    access: [OWNER],
    accessNames: [grant(OWNER, "+15550001")],
    updateOn: 1,
    fileLink: "http://blob/old",
    isActive: "Y",
    ...fields,
  };
}

/** Runs `f` and gives the clock readings just before and just after it. */
async function timed<T>(f: () => Promise<T>): Promise<{ result: T; before: number; after: number }> {
  const before = Date.now();
  const result = await f();
  return { result, before, after: Date.now() };
}

const secrets = () => {
  const s = stackInfo().settings;
  return [s.cloud.apiKey, s.messaging.accessToken, s.blob.sasToken];
};

describe("generic reads and writes", () => {
  test.each([
    ["a missing document", ID("Nobody")],
    ["the empty id", ""],
  ])("getRecord of %s gives null and writes nothing to the console", async (_, id) => {
    await seed("APP_USERS", ID("Somebody"), { phoneNo: "1" });
    expect(await rs.getRecord("APP_USERS", id)).toBeNull();
    expect(everythingLogged()).toEqual([]);
  });

  test("a record read carries its document id, also over a stored field named id", async () => {
    await seed("APP_USERS", ID("User"), { id: "stored-id", phoneNo: "+15550100" });
    await seed("OV_FILE_LIST", ID("File"), { id: "stored-id", access: [ID("User")], updateOn: 5 });
    await seed("OV_MY_CONTACTS", ID("User"), { id: "stored-id", pid: ID("User"), updateOn: 0 });
    storeSessionUser({ id: ID("User") });
    expect((await rs.getRecord("APP_USERS", ID("User")))?.id).toBe(ID("User"));
    expect((await rs.getFile(ID("File")))?.id).toBe(ID("File"));
    expect((await rs.findUserByPhone("+15550100"))?.id).toBe(ID("User"));
    expect((await rs.listFiles()).map((r) => r.id)).toEqual([ID("File")]);
    expect((await rs.listMyContacts()).map((r) => r.id)).toEqual([ID("User")]);
  });

  test("addRecord: a generated 20-character id, undefined keys left out, the caller's object unchanged", async () => {
    const data = { phoneNo: "1", skip: undefined, big: Infinity, nested: { keep: 1, drop: undefined } };
    const id = await rs.addRecord("APP_USERS", data);
    expect(id).toMatch(/^[A-Za-z0-9]{20}$/);
    expect(await stored("APP_USERS", id)).toEqual({ phoneNo: "1", big: null, nested: { keep: 1 } });
    expect(data).toEqual({ phoneNo: "1", skip: undefined, big: Infinity, nested: { keep: 1, drop: undefined } });
  });

  test("putRecord over an existing document leaves exactly the data's fields and never stores id", async () => {
    await seed("OV_MY_CONTACTS", ID("C"), { a: 0, b: 2, pid: "old" });
    const data = { id: "elsewhere", a: 1, pid: "new" };
    expect(await rs.putRecord("OV_MY_CONTACTS", ID("C"), data)).toBe(ID("C"));
    expect(await stored("OV_MY_CONTACTS", ID("C"))).toEqual({ a: 1, pid: "new" });
    expect(await stored("OV_MY_CONTACTS", "elsewhere")).toBeUndefined();
    expect(data).toEqual({ id: "elsewhere", a: 1, pid: "new" });
  });

  test("updateRecord sets only the named fields, replaces arrays whole and never stores id", async () => {
    await seed("OV_FILE_LIST", ID("F"), { keep: 1, access: ["a", "b"], updateOn: 1 });
    expect(await rs.updateRecord("OV_FILE_LIST", ID("F"), { id: "x", access: ["c"], updateOn: 2 })).toBe(ID("F"));
    expect(await stored("OV_FILE_LIST", ID("F"))).toEqual({ keep: 1, access: ["c"], updateOn: 2 });
  });

  test.each([
    ["a missing document", ID("Missing"), { updateOn: 2 }],
    ["the empty id", "", { updateOn: 2 }],
    ["a value the store cannot hold", ID("Present"), { updateOn: undefined }],
  ])(
    "updateRecord of %s gives 0, writes the error without secrets and creates or changes nothing",
    async (_, id, patch) => {
      await seed("OV_FILE_LIST", ID("Present"), { updateOn: 1 });
      expect(await rs.updateRecord("OV_FILE_LIST", id, patch)).toBe(0);
      const errors = logged("error");
      expect(errors).toHaveLength(1);
      expect(errors[0]).toMatchObject({ updateRecord: { message: expect.any(String) } });
      const text = JSON.stringify(everythingLogged());
      for (const secret of secrets()) expect(text).not.toContain(secret);
      expect(await count("OV_FILE_LIST")).toBe(1);
      expect(await stored("OV_FILE_LIST", ID("Present"))).toEqual({ updateOn: 1 });
    },
  );
});

describe("users", () => {
  test("createUser stores a copy with createOn and lastActive set now and leaves the caller's record alone", async () => {
    const user = { ...records.defaultUser, phoneNo: "+15550100" };
    const { result, before, after } = await timed(() => rs.createUser(user));
    expect(user).toEqual({ ...records.defaultUser, phoneNo: "+15550100" });
    expect(result.id).toMatch(/^[A-Za-z0-9]{20}$/);
    for (const field of ["createOn", "lastActive"] as const) {
      expect(result[field]).toBeGreaterThanOrEqual(before);
      expect(result[field]).toBeLessThanOrEqual(after);
    }
    const { id, ...fields } = result;
    const kept = await stored("APP_USERS", id);
    expect(kept).toEqual(fields);
    expect(Object.keys(kept!)).toHaveLength(24);
    expect(kept!.updateOn).toBe(0);
  });

  test("findUserByPhone matches the stored text exactly and takes the smallest id of equals", async () => {
    await seed("APP_USERS", ID("B"), { phoneNo: "+15550100" });
    await seed("APP_USERS", ID("A"), { phoneNo: "+15550100" });
    await seed("APP_USERS", ID("C"), { phoneNo: "+1 5550100" });
    expect((await rs.findUserByPhone("+15550100"))?.id).toBe(ID("A"));
    expect((await rs.findUserByPhone("+1 5550100"))?.id).toBe(ID("C"));
    expect(await rs.findUserByPhone("15550100")).toBeNull();
  });
});

describe("file records", () => {
  test("listFiles: the user's own and shared records, newest first, ties by id descending", async () => {
    const me = ID("Me");
    await seed("OV_FILE_LIST", ID("A"), { access: [me], updateOn: 10 });
    await seed("OV_FILE_LIST", ID("B"), { access: ["someone", me], updateOn: 10 });
    await seed("OV_FILE_LIST", ID("C"), { access: [me], updateOn: 30 });
    await seed("OV_FILE_LIST", ID("D"), { access: ["someone"], updateOn: 40 });
    await seed("OV_FILE_LIST", ID("E"), { access: [me] }); // written without updateOn by another client
    storeSessionUser({ id: me });
    expect((await rs.listFiles()).map((r) => r.id)).toEqual([ID("C"), ID("B"), ID("A")]);
  });

  test("listFiles with nobody signed in gives an empty list", async () => {
    await seed("OV_FILE_LIST", ID("A"), { access: [ID("Me")], updateOn: 10 });
    expect(await rs.listFiles()).toEqual([]);
  });

  test("saveFileRecord of a new file adds it as given and touches no folder", async () => {
    storeSessionUser({ id: OWNER });
    const file = fileRecord();
    const id = await rs.saveFileRecord(file);
    expect(id).toMatch(/^[A-Za-z0-9]{20}$/);
    expect(await stored("OV_FILE_LIST", id as string)).toEqual(file);
    expect(await count("OV_FILE_LIST")).toBe(1);
    expect(logged("log")).toEqual([]);
  });

  test("saveFileRecord of a file already stored (same location, name and picked name) changes only fileLink, fileSize and updateOn", async () => {
    storeSessionUser({ id: OWNER });
    const other = ID("Other");
    const before = fileRecord({ access: [OWNER, other], accessNames: [grant(OWNER, "1"), grant(other, "2", "Bo")] });
    await seed("OV_FILE_LIST", ID("Existing"), { ...before });
    const again = fileRecord({
      pid: "elsewhere",
      fileLink: "http://blob/new",
      fileSize: 99,
    });
    const run = await timed(() => rs.saveFileRecord(again));
    expect(run.result).toBe(ID("Existing"));
    const after = await stored("OV_FILE_LIST", ID("Existing"));
    expect(after).toEqual({ ...before, fileLink: "http://blob/new", fileSize: 99, updateOn: after!.updateOn });
    expect(after!.updateOn).toBeGreaterThanOrEqual(run.before);
    expect(after!.updateOn).toBeLessThanOrEqual(run.after);
    expect(await count("OV_FILE_LIST")).toBe(1);
  });

  test.each([
    { label: "renamed and its grants changed by another client: that record is updated", seeded: true },
    { label: "removed meanwhile: the file is added as a new record", seeded: false },
  ])("saveFileRecord over the record the upload chose, $label", async ({ seeded }) => {
    storeSessionUser({ id: OWNER });
    const changed = fileRecord({ displayName: "Renamed.pdf", access: [ID("Other")], accessNames: [] });
    if (seeded) await seed("OV_FILE_LIST", ID("Chosen"), { ...changed });
    const upload = fileRecord({ fileLink: "http://blob/new", fileSize: 99 });
    const id = await rs.saveFileRecord(upload, ID("Chosen"));
    if (seeded) {
      expect(id).toBe(ID("Chosen"));
      const after = await stored("OV_FILE_LIST", ID("Chosen"));
      expect(after).toEqual({ ...changed, fileLink: "http://blob/new", fileSize: 99, updateOn: after!.updateOn });
    } else {
      expect(id).toMatch(/^[A-Za-z0-9]{20}$/);
      expect(await stored("OV_FILE_LIST", id as string)).toEqual(upload);
    }
    expect(await count("OV_FILE_LIST")).toBe(1);
  });

  test("saveFileRecord never writes onto a folder's record or another name's: it adds the file", async () => {
    storeSessionUser({ id: OWNER });
    const folder = { ...fileRecord({ isFile: "N" }) };
    const otherName = { ...fileRecord({ displayName: "REPORT.PDF" }) };
    await seed("OV_FILE_LIST", ID("Folder"), folder);
    await seed("OV_FILE_LIST", ID("OtherName"), otherName);
    const id = await rs.saveFileRecord(fileRecord({ fileSize: 99 }));
    expect(id).not.toBe(0);
    expect(await stored("OV_FILE_LIST", id as string)).toEqual(fileRecord({ fileSize: 99 }));
    expect(await stored("OV_FILE_LIST", ID("Folder"))).toEqual(folder);
    expect(await stored("OV_FILE_LIST", ID("OtherName"))).toEqual(otherName);
  });

  test("touchParents gives each folder up to the user's top level now + 5 ms, and stops there", async () => {
    storeSessionUser({ id: OWNER });
    const A = ID("FolderA");
    const B = ID("FolderB");
    await seed("OV_FILE_LIST", A, { pid: OWNER, location: OWNER, fileName: "a", updateOn: 1 });
    await seed("OV_FILE_LIST", B, { pid: A, location: `${OWNER}/a`, fileName: "b", updateOn: 1 });
    // A record under the owner's id would be touched by a walk that did not stop at A.
    await seed("OV_FILE_LIST", OWNER, { pid: "beyond", updateOn: 1 });
    const run = await timed(() => rs.touchParents({ pid: B }));
    const a = (await stored("OV_FILE_LIST", A))!.updateOn as number;
    const b = (await stored("OV_FILE_LIST", B))!.updateOn as number;
    expect(b).toBeGreaterThanOrEqual(run.before + 5);
    expect(a).toBeGreaterThanOrEqual(b);
    expect(a).toBeLessThanOrEqual(run.after + 5);
    expect((await stored("OV_FILE_LIST", OWNER))!.updateOn).toBe(1);
    expect(logged("log")).toEqual([{ pid: A }, { pid: OWNER }]);
  });

  test("touchParents ends on a pid cycle written by another client, touching each folder once", async () => {
    storeSessionUser({ id: OWNER });
    const C = ID("CycleC");
    const D = ID("CycleD");
    await seed("OV_FILE_LIST", C, { pid: D, updateOn: 1 });
    await seed("OV_FILE_LIST", D, { pid: C, updateOn: 1 });
    await rs.touchParents({ pid: C });
    expect(logged("log")).toEqual([{ pid: D }, { pid: C }]);
    expect((await stored("OV_FILE_LIST", C))!.updateOn).toBeGreaterThan(1);
    expect((await stored("OV_FILE_LIST", D))!.updateOn).toBeGreaterThan(1);
  });
});

describe("sharing", () => {
  const USER_C = ID("UserC");
  const USER_D = ID("UserD");
  const OWNER_B = ID("OwnerB");

  // The owner shares: only a user whom the stored record grants can.
  beforeEach(() => storeSessionUser({ id: OWNER }));

  async function seedUsers() {
    const users: [string, string][] = [
      [OWNER, "+15550001"],
      [OWNER_B, "+15550002"],
      [USER_C, "+15550003"],
      [USER_D, "+15550004"],
    ];
    for (const [id, phoneNo] of users) {
      await seed("APP_USERS", id, { ...records.defaultUser, phoneNo, createOn: 7, lastActive: 7 });
    }
  }

  test("a contact copy belongs to the owner who shared last; contacts with equal times list by id descending", async () => {
    await seedUsers();
    await rs.addToMyContacts({ id: USER_C }, OWNER);
    await rs.addToMyContacts({ id: USER_D }, OWNER);
    storeSessionUser({ id: OWNER });
    expect((await rs.listMyContacts()).map((c) => c.id)).toEqual([USER_D, USER_C]);

    await rs.addToMyContacts({ id: USER_C }, OWNER_B);
    expect(await stored("OV_MY_CONTACTS", USER_C)).toEqual({
      ...(await stored("APP_USERS", USER_C)),
      iid: USER_C + OWNER_B,
      pid: OWNER_B,
    });
    expect((await rs.listMyContacts()).map((c) => c.id)).toEqual([USER_D]);
    storeSessionUser({ id: OWNER_B });
    expect((await rs.listMyContacts()).map((c) => c.id)).toEqual([USER_C]);
  });

  test("addToMyContacts for an id that names no user writes nothing", async () => {
    await expect(rs.addToMyContacts({ id: ID("Ghost") }, OWNER)).resolves.toBeUndefined();
    expect(await count("OV_MY_CONTACTS")).toBe(0);
  });

  test("two overlapping shares of one file keep both grants, in step, owner first, no id twice", async () => {
    await seed("OV_FILE_LIST", ID("Shared"), { ...fileRecord() });
    const loaded = [await rs.getFile(ID("Shared")), await rs.getFile(ID("Shared"))];
    const withGrant = (file: FileRecord, g: AccessName): FileRecord => ({
      ...file,
      access: [...file.access, g.id],
      accessNames: [...file.accessNames, g],
    });
    const toC = withGrant(loaded[0]!, grant(USER_C, "+15550003"));
    const toD = withGrant(loaded[1]!, grant(USER_D, "+15550004", "Dee"));
    // Both start before either finishes.
    const run = await timed(() =>
      Promise.all([
        rs.updateAccess(toC, ID("Shared"), grant(USER_C, "+15550003")),
        rs.updateAccess(toD, ID("Shared"), grant(USER_D, "+15550004", "Dee")),
      ]),
    );
    expect(run.result).toEqual([ID("Shared"), ID("Shared")]);
    const after = (await stored("OV_FILE_LIST", ID("Shared")))! as unknown as FileRecord;
    expect(after.access[0]).toBe(OWNER);
    expect([...after.access].sort()).toEqual([OWNER, USER_C, USER_D].sort());
    expect(after.accessNames.map((n) => n.id)).toEqual(after.access);
    expect(after.accessNames).toContainEqual(grant(USER_D, "+15550004", "Dee"));
    expect(after.updateOn).toBeGreaterThanOrEqual(run.before);
    expect(after.updateOn).toBeLessThanOrEqual(run.after);
    // A later share with someone already listed adds nobody and still refreshes the time.
    const again = withGrant(loaded[0]!, grant(USER_D, "+15550004", "Dee"));
    expect(await rs.updateAccess(again, ID("Shared"), grant(USER_D, "+15550004", "Dee"))).toBe(ID("Shared"));
    const last = (await stored("OV_FILE_LIST", ID("Shared")))! as unknown as FileRecord;
    expect(last.access).toEqual(after.access);
    expect(last.accessNames).toEqual(after.accessNames);
    expect(last.updateOn).toBeGreaterThanOrEqual(after.updateOn);
    // The record handed in is written to the console whole, once per call.
    expect(logged("log").filter((v) => typeof v === "object" && v !== null && "filedata" in v)).toHaveLength(3);
  });

  // The page loads the file with C's grant; another client then takes a grant away.
  test.each([
    {
      label: "C's: a share adds only its person to the grants stored at the write, and C stays removed",
      left: [OWNER],
      result: ID("Shared"),
      after: [OWNER, USER_D],
    },
    {
      label: "the sharer's own: the share is refused and adds nobody",
      left: [USER_C],
      result: 0,
      after: [USER_C],
    },
  ])("another client removes $label", async (c) => {
    await seed("OV_FILE_LIST", ID("Shared"), {
      ...fileRecord({
        access: [OWNER, USER_C],
        accessNames: [grant(OWNER, "+15550001"), grant(USER_C, "+15550003", "Cy")],
      }),
    });
    const loaded = (await rs.getFile(ID("Shared")))!;
    const names = { [OWNER]: grant(OWNER, "+15550001"), [USER_C]: grant(USER_C, "+15550003", "Cy") };
    await setDoc(
      doc(collection(rs.appRoot(), "OV_FILE_LIST"), ID("Shared")),
      { access: c.left, accessNames: c.left.map((id) => names[id]!) },
      { merge: true },
    );
    const toD = grant(USER_D, "+15550004", "Dee");
    const shared = { ...loaded, access: [...loaded.access, USER_D], accessNames: [...loaded.accessNames, toD] };
    expect(await rs.updateAccess(shared, ID("Shared"), toD)).toBe(c.result);
    const after = (await stored("OV_FILE_LIST", ID("Shared")))! as unknown as FileRecord;
    expect(after.access).toEqual(c.after);
    expect(after.accessNames).toEqual(c.after.map((id) => (id === USER_D ? toD : names[id])));
    if (c.result === 0) expect(after.updateOn).toBe(1);
  });

  test("updateAccess of a record that no longer exists gives 0 and creates nothing", async () => {
    const file = fileRecord({ access: [OWNER, USER_C], accessNames: [grant(OWNER, "1"), grant(USER_C, "3")] });
    expect(await rs.updateAccess(file, ID("Gone"), grant(USER_C, "3"))).toBe(0);
    expect(logged("error")).toEqual([{ updateAccess: expect.objectContaining({ message: expect.any(String) }) }]);
    expect(await count("OV_FILE_LIST")).toBe(0);
  });
});

describe("index definitions of the real store", () => {
  // The real store answers an ordered query only when a composite index matches it; the
  // emulator does not check. The shipped index file must hold exactly what the ordered
  // queries that the client sends need: their filters, then their orders.
  test("services/firestore.indexes.json matches the ordered queries the record store sends", async () => {
    const { readFileSync } = await import("node:fs");
    const path = await import("node:path");
    const file = JSON.parse(
      readFileSync(path.resolve(import.meta.dirname, "../../../services/firestore.indexes.json"), "utf8"),
    ) as { indexes: unknown[] };
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    storeSessionUser({ id: OWNER });
    await rs.listFiles();
    await rs.listMyContacts();
    await rs.findUserByPhone("1");
    await rs.saveFileRecord(fileRecord());

    type Filter = {
      fieldFilter?: { field: { fieldPath: string }; op: string };
      compositeFilter?: { filters: Filter[] };
    };
    type Query = {
      from: { collectionId: string }[];
      where?: Filter;
      orderBy?: { field: { fieldPath: string }; direction: string }[];
    };
    const flat = (f: Filter | undefined): Filter[] =>
      !f ? [] : f.compositeFilter ? f.compositeFilter.filters.flatMap(flat) : [f];
    const needed = fetchSpy.mock.calls
      .filter(([url]) => new URL(url instanceof Request ? url.url : url).pathname.endsWith(":runQuery"))
      .map(([, init]) => (JSON.parse(init?.body as string) as { structuredQuery: Query }).structuredQuery)
      .filter((q) => q.orderBy?.some((o) => o.field.fieldPath !== "__name__"))
      .map((q) => ({
        collectionGroup: q.from[0]?.collectionId,
        queryScope: "COLLECTION",
        fields: [
          ...flat(q.where).map(({ fieldFilter: f }) =>
            f!.op === "ARRAY_CONTAINS"
              ? { fieldPath: f!.field.fieldPath, arrayConfig: "CONTAINS" }
              : { fieldPath: f!.field.fieldPath, order: "ASCENDING" },
          ),
          ...q
            .orderBy!.filter((o) => o.field.fieldPath !== "__name__")
            .map((o) => ({ fieldPath: o.field.fieldPath, order: o.direction })),
        ],
      }));
    expect(needed).toHaveLength(2);
    expect(file.indexes).toEqual(needed);
  });
});
