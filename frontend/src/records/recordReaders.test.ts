import { describe, expect, test } from "vitest";
import { readContact, readFile, readGrants, readUser } from "./recordReaders";
import { mergeGrants } from "./recordStore";
import { defaultUser, type FileRecord } from "./recordTypes";

const ID = "FileId00000000000001";
const name = (id: string, uname = "", phone = `+${id}`) => ({ id, uname, phone });

/** A record as an upload stores it, with one share. */
const uploaded: FileRecord = {
  fileName: "report.pdf",
  displayName: "Report.pdf",
  fileSize: 1152,
  isFile: "Y",
  location: "owner",
  pid: "owner",
  access: ["owner", "bob"],
  accessNames: [name("owner", "Olga"), name("bob")],
  updateOn: 1741145820000,
  fileLink: "http://127.0.0.1:1/devstoreaccount1/storage/owner/report.pdf",
  isActive: "Y",
};

describe("readFile", () => {
  test("a good record comes out equal, fields in their order, with its id; the data is not changed", () => {
    const stored = { ...uploaded, note: { kept: true } };
    const before = JSON.stringify(stored);
    const read = readFile(stored, ID);
    expect(read).toEqual({ ...stored, id: ID });
    expect(Object.keys(read)).toEqual([...Object.keys(stored), "id"]);
    expect(JSON.stringify(stored)).toBe(before);
    expect(read.access).not.toBe(stored.access);
  });

  test("the document id replaces a stored id, in its place", () => {
    expect(readFile({ id: "other", ...uploaded }, ID).id).toBe(ID);
  });

  test.each<[string, Record<string, unknown>, Partial<FileRecord>]>([
    ["displayName a map", { displayName: { a: 1 } }, { displayName: undefined }],
    ["displayName a number", { displayName: 42 }, { displayName: undefined }],
    ["fileName a map", { fileName: { a: 1 } }, { fileName: "" }],
    ["fileLink a number", { fileLink: 7 }, { fileLink: "" }],
    ["location a list", { location: ["a"] }, { location: "" }],
    ["pid null", { pid: null }, { pid: "1" }],
    ["fileSize text", { fileSize: "12 KB" }, { fileSize: 0 }],
    ["fileSize NaN", { fileSize: Number.NaN }, { fileSize: 0 }],
    ["updateOn text", { updateOn: "yesterday" }, { updateOn: 0 }],
    ["updateOn infinite", { updateOn: Number.POSITIVE_INFINITY }, { updateOn: 0 }],
    ["isFile a word", { isFile: "yes" }, { isFile: "N" }],
    ["isActive a number", { isActive: 1 }, { isActive: "Y" }],
    ["createOn text", { createOn: "now" }, { createOn: 0 }],
    ["createBy a map", { createBy: {} }, { createBy: "" }],
  ])("%s: the field's default, the rest as stored", (_, fault, expected) => {
    const read = readFile({ ...uploaded, ...fault }, ID);
    const want = { ...uploaded, ...expected, id: ID };
    expect(read).toEqual(want);
    expect("displayName" in read).toBe(want.displayName !== undefined);
  });

  test("a record without fields is the empty file; optional fields stay absent", () => {
    const empty = {
      pid: "1",
      fileName: "",
      location: "",
      fileLink: "",
      isFile: "N",
      access: [],
      accessNames: [],
      fileSize: 0,
      updateOn: 0,
      isActive: "Y",
      id: ID,
    };
    for (const data of [undefined, null, "text", [1, 2], {}]) expect(readFile(data, ID)).toStrictEqual(empty);
  });
});

describe("readGrants", () => {
  test.each<[string, unknown, unknown, string[], ReturnType<typeof name>[]]>([
    ["good lists as they are", ["o", "b"], [name("o", "O"), name("b")], ["o", "b"], [name("o", "O"), name("b")]],
    ["accessNames a map: ids kept with empty names", ["o"], { o: name("o") }, ["o"], [name("o", "", "")]],
    ["accessNames holding null", ["o", "b"], [name("o"), null, name("b")], ["o", "b"], [name("o"), name("b")]],
    [
      "access holding null and a number: their names go too",
      [null, "o", 5],
      [name("x"), name("o"), name("5")],
      ["o"],
      [name("o")],
    ],
    ["access a map", { o: "o" }, [name("o")], [], []],
    [
      "names of the wrong shape are skipped, fields of the wrong type emptied",
      ["o", "b"],
      ["o", [name("o")], { id: 3 }, { id: "o", uname: { a: 1 }, phone: 15550 }, name("b", "B")],
      ["o", "b"],
      [name("o", "", ""), name("b", "B")],
    ],
    [
      "an id twice is taken once, with its first name",
      ["o", "o"],
      [name("o", "A"), name("o", "B")],
      ["o"],
      [name("o", "A")],
    ],
    ["an empty id is no grant", ["", "o"], [name(""), name("o")], ["o"], [name("o")]],
  ])("%s", (_, access, accessNames, ids, names) => {
    expect(readGrants(access, accessNames)).toEqual({ access: ids, accessNames: names });
  });

  test("a share over read lists keeps every readable grant in step", () => {
    // The stored lists are out of step; the page's lists replace them whole on a share.
    const stored = { access: ["o", null, "b"], accessNames: { o: name("o") } };
    const read = readGrants(stored.access, stored.accessNames);
    const given = { access: [...read.access, "c"], accessNames: [...read.accessNames, name("c", "C")] };
    expect(mergeGrants(stored, given)).toEqual({
      access: ["o", "b", "c"],
      accessNames: [name("o", "", ""), name("b", "", ""), name("c", "C")],
    });
  });
});

describe("readUser and readContact", () => {
  const user = { ...defaultUser, phoneNo: "+15550100", contactName: "Ann", createOn: 1, lastActive: 1 };

  test("a user as sign-up stores it comes out equal, with its id", () => {
    expect(readUser(user, "U1")).toEqual({ ...user, id: "U1" });
    expect(readContact({ ...user, iid: "U1O1", pid: "O1" }, "U1")).toEqual({
      ...user,
      iid: "U1O1",
      pid: "O1",
      id: "U1",
    });
  });

  test.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["contactName a map", { contactName: { a: 1 } }, { contactName: "" }],
    ["phoneNo a number", { phoneNo: 15550100 }, { phoneNo: "" }],
    ["createOn text", { createOn: "today" }, { createOn: 0 }],
    ["access missing", { access: undefined }, { access: "ADMIN" }],
    ["pid a number (contacts)", { pid: 5 }, { pid: "" }],
  ])("%s: the field's default", (_, fault, expected) => {
    const stored = { ...user, pid: "O1", ...fault };
    expect(readContact(stored, "U1")).toEqual({ ...user, pid: "O1", ...expected, id: "U1" });
    if (!("pid" in fault)) expect(readUser(stored, "U1")).toMatchObject(expected);
  });
});
