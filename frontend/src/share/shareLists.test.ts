import { describe, expect, test } from "vitest";
import { defaultFile } from "../records/recordTypes";
import {
  CHIPS_PER_ROW,
  SHOWN_CHIP_ROWS,
  SPARE_CHIP_ROWS,
  TITLE_MAX_LENGTH,
  chipLabel,
  chipRowCount,
  drawnChipRows,
  grantAccess,
  initialOf,
  nameTitle,
  runsLookup,
  withHit,
} from "./shareLists";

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

  const long = "r".repeat(TITLE_MAX_LENGTH);
  test.each([
    ["a short name", "report.pdf", "report.pdf"],
    ["a name of the longest length", long, long],
    ["a longer name", `${long}x`, `${long}\u2026`],
    ["a character across the cut", `${long.slice(1)}\u{1F600}`, `${long.slice(1)}\u2026`],
  ])("tooltip of %s", (_, name, title) => {
    expect(nameTitle(name)).toBe(title);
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

describe("drawn chips", () => {
  // Named by position, so that every drawn chip shows where it comes from.
  const names = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `id${i % 5}`, uname: `n${i}`, phone: "" }));
  const drawn = CHIPS_PER_ROW * (SHOWN_CHIP_ROWS + 2 * SPARE_CHIP_ROWS);
  const rows = chipRowCount(100_000);
  test.each([
    ["no grants", 0, 0, 0, 0],
    ["fewer than a row", 2, 0, 0, 2],
    ["a last row that is not full", 3 * CHIPS_PER_ROW + 1, 0, 0, 3 * CHIPS_PER_ROW + 1],
    ["the top of many", 100_000, 0, 0, CHIPS_PER_ROW * (SHOWN_CHIP_ROWS + SPARE_CHIP_ROWS)],
    ["the middle of many", 100_000, 5_000, (5_000 - SPARE_CHIP_ROWS) * CHIPS_PER_ROW, drawn],
    [
      "the end of many",
      100_000,
      rows - SHOWN_CHIP_ROWS,
      (rows - SHOWN_CHIP_ROWS - SPARE_CHIP_ROWS) * CHIPS_PER_ROW,
      100_000 - (rows - SHOWN_CHIP_ROWS - SPARE_CHIP_ROWS) * CHIPS_PER_ROW,
    ],
    ["a view past the end (the list got shorter)", 10, 50, 0, 0],
  ])("%s: %i grants, view from row %i, draws chips %i on, %i of them", (_, n, topRow, first, count) => {
    const list = names(n);
    const out = drawnChipRows(list, topRow);
    const chips = out.flatMap((r) => r.chips);
    expect(chips.map((c) => c.label)).toEqual(list.slice(first, first + count).map((x) => x.uname));
    // Each row in its place, full but for the list's last.
    for (const { row, chips: inRow } of out) {
      expect(inRow[0]?.label).toBe(`n${row * CHIPS_PER_ROW}`);
      expect(inRow.length).toBe(Math.min(CHIPS_PER_ROW, n - row * CHIPS_PER_ROW));
    }
    // Keys stay apart where ids repeat.
    expect(new Set(chips.map((c) => c.key)).size).toBe(chips.length);
  });
});
