import { describe, expect, test } from "vitest";
import { AppConstants } from "../storage/appConstants";
import { currentUser, currentUserId, NO_USER } from "./sessionUser";

const user = { id: "K3zqW8pLm2Vn5RtY7uBx", phoneNo: "+15550100", createOn: 1700000000000 };

describe("currentUser / currentUserId", () => {
  test.each([
    ["nothing stored", null, NO_USER, ""],
    ["{}", "{}", NO_USER, ""],
    ["JSON null", "null", NO_USER, ""],
    ["an empty array", "[]", NO_USER, ""],
    ["text that is not JSON", "not json {", NO_USER, ""],
    ["a stored user", JSON.stringify(user), user, user.id],
  ])("%s", (_name, stored, expectedUser, expectedId) => {
    if (stored !== null) localStorage.setItem(AppConstants.SOFT_USER, stored);
    expect(currentUser()).toEqual(expectedUser);
    // Nobody stored is NO_USER itself, which the start page's check compares against.
    expect(currentUser() === NO_USER).toBe(expectedUser === NO_USER);
    expect(currentUserId()).toBe(expectedId);
  });
});
