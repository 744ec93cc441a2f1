import { describe, expect, test } from "vitest";
import { mergeGrants } from "./recordStore";
import type { AccessName } from "./recordTypes";

const n = (id: string, uname = "") => ({ id, uname, phone: `+${id}` });
const lists = (...names: AccessName[]) => ({ access: names.map((x) => x.id), accessNames: names });

describe("mergeGrants", () => {
  test.each([
    [
      "a grant made meanwhile is kept before the new one",
      lists(n("o"), n("c")),
      lists(n("o"), n("d")),
      lists(n("o"), n("c"), n("d")),
    ],
    [
      "nothing new: the stored lists as they are",
      lists(n("o"), n("c", "Cy")),
      lists(n("o"), n("c")),
      lists(n("o"), n("c", "Cy")),
    ],
    ["an id given twice is taken once", lists(n("o")), lists(n("o"), n("d"), n("d")), lists(n("o"), n("d"))],
    ["no stored lists", {}, lists(n("o"), n("d")), lists(n("o"), n("d"))],
    [
      "a stored id without a name keeps its place with empty texts",
      { access: ["o", "x"], accessNames: [n("o")] },
      lists(n("o"), n("d")),
      { access: ["o", "x", "d"], accessNames: [n("o"), { id: "x", uname: "", phone: "" }, n("d")] },
    ],
    [
      "a stored name without uname and phone (another client's) is read with empty texts",
      { access: ["o", "x"], accessNames: [n("o"), { id: "x" }] },
      lists(n("o"), { id: "x", uname: "", phone: "" }, n("d")),
      { access: ["o", "x", "d"], accessNames: [n("o"), { id: "x", uname: "", phone: "" }, n("d")] },
    ],
    [
      "stored names are paired by id, not by position",
      { access: ["o", "x"], accessNames: [n("y"), n("x", "Xe"), n("o")] },
      lists(n("o")),
      lists(n("o"), n("x", "Xe")),
    ],
    [
      "a stored id twice is kept once",
      { access: ["o", "o"], accessNames: [n("o"), n("o")] },
      lists(n("o")),
      lists(n("o")),
    ],
    [
      "given ids without a name are left out",
      lists(n("o")),
      { access: ["o", "d"], accessNames: [n("o")] },
      lists(n("o")),
    ],
  ])("%s", (_, stored, given, expected) => {
    expect(mergeGrants(stored, given)).toEqual(expected);
  });

  test("names are copied with their three fields only", () => {
    const extra = { ...n("d"), note: "not stored" };
    const merged = mergeGrants({}, { access: ["d"], accessNames: [extra] });
    expect(merged.accessNames).toEqual([n("d")]);
    expect(merged.accessNames[0]).not.toBe(extra);
  });
});
