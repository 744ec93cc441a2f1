// The signed-in user, and the copy of it that sign-in keeps in local storage.
import { AppConstants } from "../storage/appConstants";
import { hasFields, loadLocal } from "../storage/localStore";
import type { UserRecord } from "./recordTypes";

/** The signed-in user: a user record with its document id. */
export type SessionUser = UserRecord & { id: string };

/** The signed-out value. */
export type SignedOutUser = { readonly id: "" };

export type SoftUser = SessionUser | SignedOutUser;

export const NO_USER: SignedOutUser = Object.freeze({ id: "" });

/** Signed in means a non-empty id; every check of the page uses this rule. */
export function isSignedIn(user: { id?: unknown } | null | undefined): user is SessionUser {
  return typeof user?.id === "string" && user.id !== "";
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
