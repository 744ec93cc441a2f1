// The record store against the document-store emulator, through the real lite client.
import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { installSettings, storeSessionUser, wipeDocuments } from "./stack";

let rs: typeof import("../../src/records/recordStore");

beforeAll(async () => {
  installSettings();
  rs = await import("../../src/records/recordStore");
});
beforeEach(async () => {
  await wipeDocuments();
});

describe("smoke", () => {
  test("add then read", async () => {
    const id = await rs.addRecord("APP_USERS", { phoneNo: "1", skip: undefined });
    expect(id).toMatch(/^[A-Za-z0-9]{20}$/);
    expect(await rs.getRecord("APP_USERS", id)).toEqual({ phoneNo: "1", id });
    storeSessionUser({ id: "owner" });
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const fid = await rs.addRecord("OV_FILE_LIST", { access: ["owner"], accessNames: [{ id: "owner", uname: "", phone: "1" }], updateOn: 1 });
    const a = await rs.getFile(fid);
    const b = await rs.getFile(fid);
    const withX = { ...a!, access: [...a!.access, "x"], accessNames: [...a!.accessNames, { id: "x", uname: "", phone: "2" }] };
    const withY = { ...b!, access: [...b!.access, "y"], accessNames: [...b!.accessNames, { id: "y", uname: "", phone: "3" }] };
    expect(await Promise.all([rs.updateAccess(withX, fid), rs.updateAccess(withY, fid)])).toEqual([fid, fid]);
    const after = await rs.getFile(fid);
    expect(after!.access.sort()).toEqual(["owner", "x", "y"]);
    log.mockRestore();
  });
});
