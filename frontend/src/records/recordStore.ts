// The page's only access to the document store: generic reads and writes below the
// root document, and the record operations the pages call. Holds no state; every call
// goes to the store. Store errors are reported on the console by code and message
// only, with any settings secret masked, never with the request that failed. Records
// that pages show pass through the readers of recordReaders.ts on their way in.
import {
  addDoc,
  collection,
  doc,
  getDoc,
  getDocs,
  limit,
  orderBy,
  query,
  runTransaction,
  setDoc,
  updateDoc,
  where,
  type CollectionReference,
  type DocumentData,
  type DocumentReference,
  type QuerySnapshot,
} from "firebase/firestore/lite";
import { cloudStore } from "../cloud/cloudClient";
import { pageSettings, rootDocumentId } from "../settings/pageSettings";
import { AppConstants } from "../storage/appConstants";
import { readContact, readFile, readGrants, readUser } from "./recordReaders";
import {
  CollectionNames,
  type AccessName,
  type CollectionName,
  type ContactRecord,
  type FileRecord,
  type UserRecord,
  type WithId,
} from "./recordTypes";
import { currentUser, currentUserId } from "./sessionUser";

/** A record as the store gives it: its fields and its document id. */
export type StoredRecord = DocumentData & { id: string };

/** How far `touchParents` climbs at most; folder chains of the app are far shorter. */
export const MAX_PARENT_LEVELS = 64;

/** The fixed document below which the three collections lie. */
export function appRoot(): DocumentReference {
  return doc(cloudStore(), AppConstants.APP_NAME, rootDocumentId());
}

function collectionOf(name: CollectionName): CollectionReference {
  return collection(appRoot(), name);
}

/** Every document of a query result as a record carrying its document id, in result order. */
export function toRecords(result: QuerySnapshot): StoredRecord[] {
  return result.docs.map((d) => ({ ...d.data(), id: d.id }));
}

/** The record `id` of `name`, or null when it is missing or cannot be read. */
export async function getRecord(name: CollectionName, id: string): Promise<StoredRecord | null> {
  try {
    const snap = await getDoc(doc(collectionOf(name), id));
    return snap.exists() ? { ...snap.data(), id } : null;
  } catch {
    return null;
  }
}

/** Adds a JSON copy of `data` under a new generated id and gives that id. Errors reach the caller. */
export async function addRecord(name: CollectionName, data: object): Promise<string> {
  const copy = JSON.parse(JSON.stringify(data)) as DocumentData;
  const ref = await addDoc(collectionOf(name), copy);
  return ref.id;
}

/** Writes document `id` with exactly the fields of `data` (without `id`). Errors reach the caller. */
export async function putRecord(name: CollectionName, id: string, data: object): Promise<string> {
  const { id: _ignored, ...copy } = data as DocumentData;
  await setDoc(doc(collectionOf(name), id), copy);
  return id;
}

/** Sets the fields of `patch` (without `id`) on the existing document `id`; 0 on any failure. */
export async function updateRecord(name: CollectionName, id: string, patch: object): Promise<string | 0> {
  const { id: _ignored, ...copy } = patch as DocumentData;
  try {
    await updateDoc(doc(collectionOf(name), id), copy);
    return id;
  } catch (error) {
    return updateFailed(error);
  }
}

/** A failed update, as `updateRecord` reports it: the error on the console, and 0. */
function updateFailed(error: unknown): 0 {
  console.error({ updateRecord: describeStoreError(error) });
  return 0;
}

/** The user whose phone number is exactly `phone`, or null. */
export async function findUserByPhone(phone: string): Promise<WithId<UserRecord> | null> {
  const result = await getDocs(query(collectionOf(CollectionNames.APP_USERS), where("phoneNo", "==", phone), limit(1)));
  const [first] = toRecords(result);
  return first ? readUser(first, first.id) : null;
}

/** Adds a copy of `user` with createOn and lastActive set now; gives the copy with its new id. */
export async function createUser(user: UserRecord): Promise<WithId<UserRecord>> {
  const copy: UserRecord & { id?: string } = { ...user };
  copy.createOn = Date.now();
  copy.lastActive = Date.now();
  const id = await addRecord(CollectionNames.APP_USERS, copy);
  copy.id = id;
  return copy as WithId<UserRecord>;
}

/** The signed-in user's own and shared files, most recently changed first. */
export async function listFiles(): Promise<WithId<FileRecord>[]> {
  const q = query(
    collectionOf(CollectionNames.OV_FILE_LIST),
    where("access", "array-contains", currentUserId()),
    orderBy("updateOn", "desc"),
  );
  return toRecords(await getDocs(q)).map((r) => readFile(r, r.id));
}

export async function getFile(id: string): Promise<WithId<FileRecord> | null> {
  const record = await getRecord(CollectionNames.OV_FILE_LIST, id);
  return record && readFile(record, record.id);
}

/** The records stored at `location` under `fileName`, in document-id order. Errors reach the caller. */
export async function recordsAt(location: string, fileName: string): Promise<StoredRecord[]> {
  const q = query(
    collectionOf(CollectionNames.OV_FILE_LIST),
    where("location", "==", location),
    where("fileName", "==", fileName),
  );
  return toRecords(await getDocs(q));
}

/**
 * Whether a stored record is the file picked as `displayName` by user `uploaderId`, so that
 * an upload of that name may replace it: a file record that grants the uploader and holds
 * exactly that name, or no text name at all (written by another client). A folder, a file
 * of another name, or one the uploader has no access to is never the same file.
 */
export function isSameFile(record: DocumentData, displayName: string | undefined, uploaderId: string): boolean {
  return (
    record.isFile === "Y" &&
    Array.isArray(record.access) &&
    (record.access as unknown[]).includes(uploaderId) &&
    (typeof record.displayName !== "string" || record.displayName === displayName)
  );
}

/** Who uploads `file`: the first id it grants (an upload grants only its uploader). */
export function uploaderOf(file: Pick<FileRecord, "access">): string {
  return file.access?.[0] ?? currentUserId();
}

/**
 * Claims the file record `id`, which the upload of the file picked as `displayName` by
 * `uploaderId` is about to replace, before any of its bytes are sent: a record that is still
 * the same file (see `isSameFile`) is this file's to replace; one without a text name takes
 * the picked name first, in one transaction. A record that already holds the name is only
 * read. Gives false when the record is gone, or another upload named it otherwise, or it no
 * longer grants the uploader. Errors reach the caller.
 */
export async function claimFileRecord(id: string, displayName: string, uploaderId: string): Promise<boolean> {
  const ref = doc(collectionOf(CollectionNames.OV_FILE_LIST), id);
  const now = await getDoc(ref);
  if (!now.exists() || !isSameFile(now.data(), displayName, uploaderId)) return false;
  if (now.data().displayName === displayName) return true;
  return runTransaction(cloudStore(), async (tx) => {
    const snap = await tx.get(ref);
    if (!snap.exists()) return false;
    const stored = snap.data();
    if (!isSameFile(stored, displayName, uploaderId)) return false;
    if (typeof stored.displayName !== "string") tx.update(ref, { displayName });
    return true;
  });
}

/** The record an upload of `file` replaces: the first one at its place that is the same file. */
async function findFile(file: FileRecord): Promise<StoredRecord | undefined> {
  const uploader = uploaderOf(file);
  return (await recordsAt(file.location, file.fileName)).find((r) => isSameFile(r, file.displayName, uploader));
}

/** The store's code of an error (such as "not-found"), when it carries one. */
function storeErrorCode(error: unknown): string | undefined {
  const code = (error as { code?: unknown })?.code;
  return typeof code === "string" ? code : undefined;
}

/**
 * The store's error codes that say a write was not applied: the store answered and refused
 * it (a bad or unmet request, no permission, a quota, a conflict). Every other failure (no
 * answer, a connection lost after the request was sent, an answer that does not say, such as
 * "unavailable", "internal", "deadline-exceeded" or "unknown") leaves the write's fate open:
 * it may still be applied.
 */
export const NOT_APPLIED_CODES: readonly string[] = [
  "invalid-argument",
  "failed-precondition",
  "out-of-range",
  "unauthenticated",
  "permission-denied",
  "not-found",
  "already-exists",
  "aborted",
  "resource-exhausted",
  "unimplemented",
];

/** Whether the store answered a write with a refusal that says it was not applied. */
export function isNotApplied(error: unknown): boolean {
  const code = storeErrorCode(error);
  return code !== undefined && NOT_APPLIED_CODES.includes(code);
}

/**
 * A save of a file record that failed, with the store's error and its step: the look-up of
 * the record to update (nothing was written then), the update of a record, or the add.
 */
export class RecordWriteError extends Error {
  constructor(
    readonly error: unknown,
    readonly step: "look-up" | "update" | "add",
  ) {
    super(error instanceof Error ? error.message : String(error));
    this.name = "RecordWriteError";
  }

  /** Whether the store certainly holds nothing of this save: see `isNotApplied`. */
  get notApplied(): boolean {
    return this.step === "look-up" || isNotApplied(this.error);
  }
}

/**
 * Writes the record of an uploaded file, without touching the folders above. An upload that
 * chose to replace record `replacesId` updates that very record's link, size and time,
 * whatever another client changed in it meanwhile (its name, its grants), and adds the file
 * as a new record only when that one was removed. Otherwise the file is saved by its
 * location, name and picked name: the record of the same file is updated (and named, when
 * it had no text name), or the file is added as a new one (never writing onto a folder's
 * record or another file's). Gives the record's id; a failure is a RecordWriteError. Once
 * `signal` is aborted, no further request is started.
 */
export async function writeFileRecord(file: FileRecord, replacesId?: string, signal?: AbortSignal): Promise<string> {
  const step = async <T>(name: RecordWriteError["step"], work: () => Promise<T>): Promise<T> => {
    signal?.throwIfAborted();
    try {
      return await work();
    } catch (error) {
      throw new RecordWriteError(error, name);
    }
  };
  const update = (id: string, patch: Partial<FileRecord>) =>
    step("update", async () => {
      await updateDoc(doc(collectionOf(CollectionNames.OV_FILE_LIST), id), patch);
      return id;
    });
  const add = () => step("add", () => addRecord(CollectionNames.OV_FILE_LIST, file));
  if (replacesId !== undefined) {
    try {
      return await update(replacesId, uploadPatch(file));
    } catch (error) {
      if (error instanceof RecordWriteError && storeErrorCode(error.error) === "not-found") return add();
      throw error;
    }
  }
  const found = await step("look-up", () => findFile(file));
  if (!found) return add();
  const patch = uploadPatch(file);
  // A record another client wrote without a name takes the picked name, so that a file of
  // another name uploaded later is told apart from it.
  if (typeof found.displayName !== "string" && file.displayName !== undefined) patch.displayName = file.displayName;
  return update(found.id, patch);
}

/**
 * Saves an uploaded file (see `writeFileRecord`), then touches the folders above. Gives the
 * record's id, or 0 when the update of an existing record failed (after writing the error
 * to the console); a failed look-up or add fails the call, and touches nothing.
 */
export async function saveFileRecord(file: FileRecord, replacesId?: string): Promise<string | 0> {
  let result: string | 0;
  try {
    result = await writeFileRecord(file, replacesId);
  } catch (error) {
    if (!(error instanceof RecordWriteError)) throw error;
    if (error.step !== "update") throw error.error;
    result = updateFailed(error.error);
  }
  await touchParents(file);
  return result;
}

/** What a save changes in the record it updates: the link, the size and the time. */
function uploadPatch(file: FileRecord): Partial<FileRecord> {
  return { fileLink: file.fileLink, fileSize: file.fileSize, updateOn: Date.now() };
}

/**
 * Gives every folder above `file` an `updateOn` 5 ms ahead of now, one level at a time,
 * up to the signed-in user's top level. A chain that comes back to a folder already
 * visited (only another client could write one) ends there.
 */
export async function touchParents(file: Pick<FileRecord, "pid">): Promise<void> {
  const seen = new Set<string>();
  let child = file;
  for (let level = 0; level < MAX_PARENT_LEVELS; level += 1) {
    const user = currentUser();
    if (seen.has(child.pid)) return;
    seen.add(child.pid);
    const parent = await getFile(child.pid);
    if (!parent) return;
    console.log({ pid: parent.pid });
    await updateRecord(CollectionNames.OV_FILE_LIST, parent.id, { updateOn: Date.now() + 5 });
    if (parent.pid === user.id) return;
    child = parent;
  }
}

/**
 * The grants of `stored`, read as the pages read them (a grant without a usable name keeps
 * its place with empty texts), followed by every grant of `given` whose id is not there yet,
 * so that a share made meanwhile from another page is kept. Ids and names stay in step and
 * no id occurs twice.
 */
export function mergeGrants(
  stored: { access?: unknown; accessNames?: unknown },
  given: { access: string[]; accessNames: AccessName[] },
): { access: string[]; accessNames: AccessName[] } {
  const held = new Set<string>();
  const { access, accessNames } = readGrants(stored.access, stored.accessNames, held);
  given.access.forEach((id, i) => {
    const name = given.accessNames[i];
    if (name === undefined || held.has(id)) return;
    held.add(id);
    access.push(id);
    accessNames.push({ id, uname: name.uname, phone: name.phone });
  });
  return { access, accessNames };
}

/**
 * Gives person `added` access to file record `id`, with `updateOn` now; `file` is the record
 * as the share page holds it, for the console. The person is added to the grants stored at
 * the moment of the write, in one transaction, and nothing else of the page's lists is
 * written: a grant another page made meanwhile is kept, and one another client removed
 * meanwhile stays removed. Only a user the stored record grants can share it: a sharer
 * whose own grant was taken away meanwhile adds nobody. Gives the id, or 0 (after writing
 * the error to the console).
 */
export async function updateAccess(file: FileRecord, id: string, added: AccessName): Promise<string | 0> {
  console.log({ filedata: file });
  const sharer = currentUserId();
  try {
    const ref = doc(collectionOf(CollectionNames.OV_FILE_LIST), id);
    await runTransaction(cloudStore(), async (tx) => {
      const snap = await tx.get(ref);
      if (!snap.exists()) throw new Error(`No document to update: ${CollectionNames.OV_FILE_LIST}/${id}`);
      const { access } = snap.data();
      if (!Array.isArray(access) || !(access as unknown[]).includes(sharer)) {
        throw new Error(`The signed-in user no longer has access to ${CollectionNames.OV_FILE_LIST}/${id}`);
      }
      const merged = mergeGrants(snap.data(), { access: [added.id], accessNames: [added] });
      tx.update(ref, { access: merged.access, accessNames: merged.accessNames, updateOn: Date.now() });
    });
    return id;
  } catch (error) {
    console.error({ updateAccess: describeStoreError(error) });
    return 0;
  }
}

/** The signed-in user's contacts, most recently updated first. */
export async function listMyContacts(): Promise<WithId<ContactRecord>[]> {
  const q = query(
    collectionOf(CollectionNames.OV_MY_CONTACTS),
    where("pid", "==", currentUser().id),
    orderBy("updateOn", "desc"),
  );
  return toRecords(await getDocs(q)).map((r) => readContact(r, r.id));
}

/**
 * Stores the contact's current user record as `ownerId`'s contact, replacing any earlier copy.
 * The copy is the record as the pages read it: a field of the wrong type (another client's)
 * is written with its default, never copied on.
 */
export async function addToMyContacts(contact: { id: string }, ownerId: string): Promise<void> {
  const stored = await getRecord(CollectionNames.APP_USERS, contact.id);
  if (!stored) return;
  const record: WithId<UserRecord> & { pid?: string } = readUser(stored, stored.id);
  record.iid = contact.id + ownerId;
  record.pid = ownerId;
  await putRecord(CollectionNames.OV_MY_CONTACTS, record.id, record);
}

/**
 * A store error for the console: its code and message, with every secret of the page
 * settings masked (a message may quote a request address, which carries the API key).
 */
export function describeStoreError(error: unknown): { code?: string; message: string } {
  const code = storeErrorCode(error);
  let message = error instanceof Error ? error.message : String(error);
  for (const secret of settingsSecrets()) message = message.split(secret).join("***");
  return code === undefined ? { message } : { code, message };
}

function settingsSecrets(): string[] {
  try {
    const s = pageSettings();
    return [s.cloud.apiKey, s.messaging.accessToken, s.blob.sasToken].filter((v) => typeof v === "string" && v !== "");
  } catch {
    return [];
  }
}
