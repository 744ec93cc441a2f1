import { describe, expect, test } from "vitest";
import { formatDate, formatSize } from "./format";

// A zone east of Greenwich with a half-hour offset and no summer time, so that a date
// written in UTC, or an offset applied the wrong way, shows.
process.env.TZ = "Asia/Kolkata";
const ist = (y: number, mo: number, d: number, h: number, mi: number) => Date.UTC(y, mo - 1, d, h, mi) - 330 * 60_000;

describe("formatDate", () => {
  test("the machine's zone is the fixed one", () => {
    expect(new Date(0).getTimezoneOffset()).toBe(-330);
  });

  test.each([
    [ist(2025, 3, 5, 9, 7), "05-03-2025 9:07"],
    [ist(2025, 12, 31, 23, 59), "31-12-2025 23:59"],
    [ist(2026, 1, 1, 0, 0), "01-01-2026 0:00"],
    // 23:45 UTC on 31 December is already the next day and year here.
    [Date.UTC(2025, 11, 31, 23, 45), "01-01-2026 5:15"],
    [0, "00-00-0000"],
    [undefined, "00-00-0000"],
    // Values another client may have stored: never "NaN".
    [Number.NaN, "00-00-0000"],
    [Number.POSITIVE_INFINITY, "00-00-0000"],
    [1e300, "00-00-0000"],
    ["2025-03-05" as unknown as number, "00-00-0000"],
  ])("%s -> %s", (time, text) => {
    expect(formatDate(time)).toBe(text);
  });
});

describe("formatSize", () => {
  test.each([
    [0, 2, "0 B"],
    [1, 2, "1 B"],
    [1023, 2, "1023 B"],
    [1024, 2, "1 KB"],
    [1100, 2, "1.07 KB"],
    // 1.125 exactly: the half rounds up.
    [1152, 2, "1.13 KB"],
    [1536, 2, "1.5 KB"],
    // The unit is chosen before rounding.
    [1_048_575, 2, "1024 KB"],
    [1_048_576, 2, "1 MB"],
    [123_456_789, 2, "117.74 MB"],
    [1_073_741_824, 2, "1 GB"],
    [1024 ** 4 * 3, 2, "3 TB"],
    [1024 ** 5 * 1.5, 2, "1.5 PB"],
    [1024 ** 6, 2, "1024 PB"],
    [1100, undefined, "1.1 KB"],
    // 1.0498046875: with one decimal it is 1; the point goes with the zeros.
    [1075, 1, "1 KB"],
    [1075, 0, "1 KB"],
    [Number.NaN, 2, "0 B"],
    [Number.NEGATIVE_INFINITY, 2, "0 B"],
    ["12 KB" as unknown as number, 2, "0 B"],
  ])("%s bytes, %s decimals -> %s", (size, decimals, text) => {
    expect(formatSize(size, decimals)).toBe(text);
  });
});
