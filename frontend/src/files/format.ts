// How the file list writes times and sizes.

const two = (n: number) => String(n).padStart(2, "0");

/**
 * Day-month-year and hour:minutes in the machine's time zone, e.g. "05-03-2025 9:07";
 * "00-00-0000" for a record without a time, and for anything that is no time at all
 * (not a number, or beyond the dates a clock can show).
 */
export function formatDate(time?: number | null): string {
  const d = new Date(typeof time === "number" && time !== 0 ? time : Number.NaN);
  if (Number.isNaN(d.getTime())) return "00-00-0000";
  return `${two(d.getDate())}-${two(d.getMonth() + 1)}-${d.getFullYear()} ${d.getHours()}:${two(d.getMinutes())}`;
}

const UNITS = ["B", "KB", "MB", "GB", "TB", "PB"] as const;

/**
 * A size in base 1024 with at most `decimals` decimals, a half rounding up: 1152 gives
 * "1.13 KB" with two. The unit is chosen before rounding, so 1,048,575 gives "1024 KB".
 * Sizes beyond the petabytes stay in "PB"; sizes below one byte are shown in "B"; NaN, the
 * infinities and values that are no number show "0 B".
 */
export function formatSize(size: number, decimals = 1): string {
  if (size === 0 || typeof size !== "number" || !Number.isFinite(size)) return "0 B";
  let u = 0;
  while (u < UNITS.length - 1 && 1024 ** (u + 1) <= size) u += 1;
  // The quotient is exact in binary (a power of two divides), and toFixed rounds the exact
  // value, choosing the larger neighbour at a half; Number() then drops trailing zeros.
  const value = Number((size / 1024 ** u).toFixed(decimals));
  return `${value} ${UNITS[u]}`;
}
