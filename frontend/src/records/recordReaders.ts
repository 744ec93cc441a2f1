// Records as they enter the page. Any holder of the store's client configuration can
// write records, so a stored field may have any type. Each reader gives a record of its
// kind in which every field the pages use has its type: a field of another type (or a
// missing one) takes its default. Fields the reader does not know are kept as stored, and
// a record whose fields are all of their types comes out equal to the stored one. Reading
// changes nothing in the store and nothing in the data it is given.
import {
  defaultFile,
  defaultUser,
  type AccessName,
  type ContactRecord,
  type FileRecord,
  type UserRecord,
  type WithId,
} from "./recordTypes";

type Fields = Record<string, unknown>;

const isMap = (value: unknown): value is Fields => typeof value === "object" && value !== null && !Array.isArray(value);

const text = (value: unknown, fallback: string): string => (typeof value === "string" ? value : fallback);

/** A number the page can compute with: NaN and the infinities are not. */
const count = (value: unknown, fallback: number): number =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;

const yesNo = (value: unknown, fallback: "Y" | "N"): "Y" | "N" => (value === "Y" || value === "N" ? value : fallback);

/** The stored fields, then the document id under `id` (in place of a stored `id`). */
function withId(data: unknown, id: string): Fields {
  return { ...(isMap(data) ? data : {}), id };
}

/** Every field of `defaults` set on `out` with its type, from the same field of `stored`. */
function typedFields(out: Fields, stored: Fields, defaults: Readonly<Record<string, string | number>>): void {
  for (const [key, fallback] of Object.entries(defaults)) {
    out[key] = typeof fallback === "number" ? count(stored[key], fallback) : text(stored[key], fallback);
  }
}

/**
 * The grants of a file in step: each id of `access` once, in its order, beside the first
 * usable entry of `accessNames` with that id. Entries that are no id or no name (null, a
 * number, a map without a text `id`, ...) are left out. An id without a usable name keeps
 * its place with an empty name, so that a later share, which writes both lists whole,
 * keeps that person's access.
 */
export function readGrants(
  access: unknown,
  accessNames: unknown,
  /** Receives every id read; a caller that goes on adding grants passes its own. */
  seen = new Set<string>(),
): Pick<FileRecord, "access" | "accessNames"> {
  // The first usable name of each id, found in one pass: a record may hold many grants.
  const names = new Map<string, Fields>();
  for (const n of Array.isArray(accessNames) ? (accessNames as unknown[]) : []) {
    if (isMap(n) && typeof n.id === "string" && !names.has(n.id)) names.set(n.id, n);
  }
  const ids: string[] = [];
  const named: AccessName[] = [];
  for (const id of Array.isArray(access) ? (access as unknown[]) : []) {
    if (typeof id !== "string" || id === "" || seen.has(id)) continue;
    const name = names.get(id);
    seen.add(id);
    ids.push(id);
    named.push({ id, uname: text(name?.uname, ""), phone: text(name?.phone, "") });
  }
  return { access: ids, accessNames: named };
}

// Fields a stored record may lack (an upload writes only displayName of them): absent they
// stay absent; of another type they take the default of `defaultFile`, or are left out where
// it has none.
const OPTIONAL_FILE_FIELDS = { displayName: "text", createBy: "text", createOn: "count", expireOn: "count" } as const;

const fits = (value: unknown, kind: "text" | "count") =>
  kind === "text" ? typeof value === "string" : count(value, Number.NaN) === value;

/** A file record with the fields of `data` and the document id `id`. */
export function readFile(data: unknown, id: string): WithId<FileRecord> {
  const stored = withId(data, id);
  const out: Fields = { ...stored };
  typedFields(out, stored, {
    pid: defaultFile.pid,
    fileName: defaultFile.fileName,
    location: defaultFile.location,
    fileLink: defaultFile.fileLink,
    fileSize: defaultFile.fileSize,
    updateOn: defaultFile.updateOn,
  });
  out.isFile = yesNo(stored.isFile, defaultFile.isFile);
  out.isActive = yesNo(stored.isActive, defaultFile.isActive);
  Object.assign(out, readGrants(stored.access, stored.accessNames));
  for (const [key, kind] of Object.entries(OPTIONAL_FILE_FIELDS)) {
    if (stored[key] === undefined || fits(stored[key], kind)) continue;
    const fallback = (defaultFile as Partial<Record<string, unknown>>)[key];
    if (fallback === undefined) delete out[key];
    else out[key] = fallback;
  }
  return out as unknown as WithId<FileRecord>;
}

function userFields(data: unknown, id: string): Fields {
  const stored = withId(data, id);
  const out: Fields = { ...stored };
  typedFields(out, stored, defaultUser);
  return out;
}

/** A user record (`APP_USERS`) with the fields of `data` and the document id `id`. */
export function readUser(data: unknown, id: string): WithId<UserRecord> {
  return userFields(data, id) as unknown as WithId<UserRecord>;
}

/** A contact copy (`OV_MY_CONTACTS`) with the fields of `data` and the document id `id`. */
export function readContact(data: unknown, id: string): WithId<ContactRecord> {
  const out = userFields(data, id);
  out.pid = text(out.pid, "");
  return out as unknown as WithId<ContactRecord>;
}
