import { describe, expect, test } from "vitest";
import { defaultFile } from "../records/recordTypes";
import { chipLabel, grantAccess, initialOf, runsLookup, withHit } from "./shareLists";

const person = (id: string, phoneNo: string, contactName = "") => ({ id, phoneNo, contactName });

describe("contact list", () => {
  test.each([
    ["12345678", false],
    ["123456789", true],
    ["+1 555 01", true],
    ["        ", false],
  ])("a search text of %j looks up: %s", (text, expected) => {
    expect(runsLookup(text)).toBe(expected);
  });

  const listed = [person("a", "+15550001"), person("b", "+15550002")];
  test.each([
    ["a new phone number goes first", person("c", "+15550003"), ["c", "a", "b"]],
    ["a listed phone number changes nothing", person("other-id", "+15550002"), ["a", "b"]],
    ["the same person under another number is listed again", person("a", "+1 5550001"), ["a", "a", "b"]],
  ])("%s", (_, hit, ids) => {
    expect(withHit(listed, hit).map((p) => p.id)).toEqual(ids);
    expect(listed.map((p) => p.id)).toEqual(["a", "b"]);
  });
});

describe("access lists of a share", () => {
  const owner = { id: "o", uname: "", phone: "+1" };
  test.each([
    [
      "the empty file (frozen lists)",
      defaultFile,
      person("c", "+3", "Cy"),
      ["c"],
      [{ id: "c", uname: "Cy", phone: "+3" }],
    ],
    [
      "a new person is appended",
      { access: ["o"], accessNames: [owner] },
      person("c", "+3"),
      ["o", "c"],
      [owner, { id: "c", uname: "", phone: "+3" }],
    ],
    [
      "a person with access already: unchanged",
      { access: ["o"], accessNames: [owner] },
      person("o", "+9", "Me"),
      ["o"],
      [owner],
    ],
  ])("%s", (_, file, who, access, accessNames) => {
    const before = JSON.stringify(file);
    const lists = grantAccess(file, who);
    expect(lists).toEqual({ access, accessNames });
    expect(lists.access).not.toBe(file.access);
    expect(lists.accessNames).not.toBe(file.accessNames);
    expect(JSON.stringify(file)).toBe(before);
  });

  test("a record without access lists gets new ones", () => {
    expect(grantAccess({} as typeof defaultFile, person("c", "+3"))).toEqual({
      access: ["c"],
      accessNames: [{ id: "c", uname: "", phone: "+3" }],
    });
  });
});

describe("labels", () => {
  test.each([
    [{ uname: "Bo", phone: "+2" }, "Bo"],
    [{ uname: "", phone: "+2" }, "+2"],
  ])("chip of %j: %j", (name, label) => {
    expect(chipLabel(name)).toBe(label);
  });

  test.each([
    ["Alice", "A"],
    ["", ""],
    [undefined, ""],
    ["😀 Smile", "😀"],
  ])("avatar initial of %j: %j", (name, initial) => {
    expect(initialOf(name)).toBe(initial);
  });
});
