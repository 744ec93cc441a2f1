// JSON values in the webview's local storage.
import { AppConstants } from "./appConstants";

/** Stores the JSON text of `value` under `key`. */
export function saveLocal(key: string, value: unknown): void {
  localStorage.setItem(key, JSON.stringify(value));
}

/**
 * The value parsed from the JSON text under `key`; an empty object when the key is
 * absent. A value that is not JSON text (written by someone else) reads as absent.
 */
export function loadLocal(key: string): unknown {
  const text = localStorage.getItem(key);
  if (text === null) return {};
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return {};
  }
}

/** Removes the signed-in user and the company entries; the theme stays. */
export function clearLocal(): void {
  localStorage.removeItem(AppConstants.SOFT_USER);
  localStorage.removeItem(AppConstants.APP_COMPANY);
  localStorage.removeItem(AppConstants.APP_COMPANY_DETAIL);
}

/** True for a stored object with at least one field ({} and null count as nothing stored). */
export function hasFields(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value) && Object.keys(value).length > 0;
}
