import { describe, expect, test } from "vitest";
import { codeFromUnit, makeCode } from "./otpCode";

describe("the one-time code", () => {
  test.each([
    ["r = 0", 0, "11111"],
    ["the smallest r above 0", 1 / 2 ** 32, "11112"],
    ["r = 1/2", 0.5, "16111"],
    ["the largest r", (2 ** 32 - 1) / 2 ** 32, "21111"],
  ])("%s", (_name, r, code) => {
    expect(codeFromUnit(r)).toBe(code);
  });

  test("made codes are five-digit texts from 11111 to 21111", () => {
    for (let i = 0; i < 200; i++) {
      const code = makeCode();
      expect(code).toMatch(/^[12]\d{4}$/);
      expect(Number(code)).toBeGreaterThanOrEqual(11111);
      expect(Number(code)).toBeLessThanOrEqual(21111);
    }
  });
});
