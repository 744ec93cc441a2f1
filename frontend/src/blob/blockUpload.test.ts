import { expect, test } from "vitest";
import { blockId, retryDelay } from "./blockUpload";

test("block ids: 64 base64 characters of the upload's prefix and the index in 12 digits", () => {
  const prefix = "0f8e1c2a-3b4d-4e5f-8a6b-7c8d9e0f1a2b";
  expect(atob(blockId(prefix, 0))).toBe(`${prefix}000000000000`);
  expect(atob(blockId(prefix, 49_999))).toBe(`${prefix}000000049999`);
  expect(blockId(prefix, 7)).toMatch(/^[A-Za-z0-9+/]{64}$/);
});

test("waits between tries: none, 4 s, 12 s, then doubling up to two minutes", () => {
  expect([1, 2, 3, 4, 5, 6, 7].map(retryDelay)).toEqual([0, 4000, 12000, 28000, 60000, 120000, 120000]);
});
