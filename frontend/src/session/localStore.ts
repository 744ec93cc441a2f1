// JSON values in the webview's local storage, and the signed-in user kept there.
import { AppConstants } from "./appConstants";
import { NO_USER, type SoftUser } from "./sessionUser";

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

/** The stored user's id, or "" when nobody is stored. */
export function currentUserId(): string {
  const stored = loadLocal(AppConstants.SOFT_USER);
  if (!hasFields(stored)) return "";
  return typeof stored.id === "string" ? stored.id : "";
}

/** The stored user record, or `NO_USER` when nobody is stored. */
export function currentUser(): SoftUser {
  const stored = loadLocal(AppConstants.SOFT_USER);
  if (!hasFields(stored)) return NO_USER;
  return stored as unknown as SoftUser;
}
