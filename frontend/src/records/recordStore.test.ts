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
      "stored lists of different lengths are dropped",
      { access: ["o", "x"], accessNames: [n("o")] },
      lists(n("o"), n("d")),
      lists(n("o"), n("d")),
    ],
    [
      "stored lists whose ids disagree are dropped",
      { access: ["o", "x"], accessNames: [n("o"), n("y")] },
      lists(n("o")),
      lists(n("o")),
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
