import type { UserRecord } from "../records/records";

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
