// The list rules of the share page: search hits in the contact list, and the access
// lists a share writes.
import type { AccessName, FileRecord } from "../records/recordTypes";

/** Search texts shorter than this run no lookup. */
export const SEARCH_MIN_LENGTH = 9;

/**
 * A person the page can share with: a contact copy or a user found by the search.
 * In both cases `id` is the person's user id.
 */
export interface Person {
  id: string;
  contactName: string;
  phoneNo: string;
}

/** Whether a change of the search field to `text` looks the text up. */
export function runsLookup(text: string): boolean {
  return text.length >= SEARCH_MIN_LENGTH;
}

/**
 * The contact list after a search found `hit`: the hit first, unless a listed person
 * has the same phone number (then the very same list).
 */
export function withHit<P extends Person>(list: readonly P[], hit: P): readonly P[] {
  return list.some((p) => p.phoneNo === hit.phoneNo) ? list : [hit, ...list];
}

/**
 * New access lists for sharing `file` with `person`: the file's lists as they are when the
 * person is already in `access`, else with the person appended to both. Always new
 * arrays, so that the file's own lists (possibly frozen) are never changed.
 */
export function grantAccess(
  file: Pick<FileRecord, "access" | "accessNames">,
  person: Person,
): { access: string[]; accessNames: AccessName[] } {
  const access = [...(file.access ?? [])];
  const accessNames = [...(file.accessNames ?? [])];
  if (!access.includes(person.id)) {
    access.push(person.id);
    accessNames.push({ id: person.id, uname: person.contactName ?? "", phone: person.phoneNo ?? "" });
  }
  return { access, accessNames };
}

/** The label of an access chip: the name when there is one, else the phone number. */
export function chipLabel(name: Pick<AccessName, "uname" | "phone">): string {
  return name.uname ? name.uname : name.phone;
}

/** The first character of a name for an avatar ("" for an empty name). */
export function initialOf(name: string | undefined): string {
  return Array.from(name ?? "")[0] ?? "";
}
