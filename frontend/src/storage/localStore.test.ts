import { describe, expect, test } from "vitest";
import { AppConstants } from "./appConstants";
import { clearLocal, loadLocal, saveLocal } from "./localStore";

const user = { id: "K3zqW8pLm2Vn5RtY7uBx", phoneNo: "+15550100", createOn: 1700000000000 };

describe("saveLocal / loadLocal / clearLocal", () => {
  test("values round-trip as JSON text; an absent key reads as {}", () => {
    saveLocal(AppConstants.SOFT_USER, user);
    expect(localStorage.getItem(AppConstants.SOFT_USER)).toBe(JSON.stringify(user));
    expect(loadLocal(AppConstants.SOFT_USER)).toEqual(user);
    expect(loadLocal("orvane.nothing")).toEqual({});
  });

  test("a value that is not JSON text reads as absent instead of breaking the start", () => {
    localStorage.setItem(AppConstants.SOFT_USER, "not json {");
    expect(loadLocal(AppConstants.SOFT_USER)).toEqual({});
  });

  test("clearLocal removes the user and company entries and keeps the theme", () => {
    for (const key of ["orvane.softuser", "orvane.appcompany", "orvane.appcompany1", "orvane.theme", "other"]) {
      localStorage.setItem(key, '"x"');
    }
    clearLocal();
    expect({ ...localStorage }).toEqual({ "orvane.theme": '"x"', other: '"x"' });
  });
});
