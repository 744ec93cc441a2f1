// One upload from the upload page: the folder that receives the file, the stored name (chosen
// so that no upload replaces another file), the blob write, and the file record saved once the
// blob is stored.
import {
  BlobUploadError,
  blobLink,
  blobState,
  isNameTaken,
  isReplaceableWithoutRecord,
  markLeftBehind,
  newUploadId,
  normalizeFileName,
  taggedFileName,
  uploadBlob,
  uploaderFileName,
  type BlobFailure,
  type BlobWrite,
  type UploadOptions,
} from "../blob/blobUploader";
import {
  claimFileRecord,
  getFile,
  getRecord,
  isSameFile,
  recordsAt,
  saveFileRecord,
  touchParents,
  uploaderOf,
  type StoredRecord,
} from "../records/recordStore";
import { CollectionNames, type FileRecord } from "../records/recordTypes";
import type { SessionUser } from "../records/sessionUser";

/** How long a look-up of the file list may take before the upload stops waiting for it. */
export const LOOKUP_LIMIT_MS = 30_000;

/** A look-up that got no answer within its time limit. */
export class LookupTimeout extends Error {
  constructor(ms: number) {
    super(`the file list gave no answer within ${ms} ms`);
    this.name = "LookupTimeout";
  }
}

/** `work`, or a LookupTimeout once `ms` have passed without its answer. */
function withinLimit<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new LookupTimeout(ms)), ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

/** The part of a folder record the upload reads. */
export type Folder = Pick<FileRecord, "location" | "fileName">;

/** The folder an upload page starts with: the top level named by `pid`. */
export function topFolder(pid: string): Folder {
  return { location: pid, fileName: "" };
}

/**
 * The folder of route parameter `pid`: the top level when `pid` is the user's id or names no
 * readable record, else that record (lying at `pid` when its location is empty). A read
 * without an answer within `limitMs` fails with a LookupTimeout.
 */
export async function loadFolder(pid: string, userId: string, limitMs = LOOKUP_LIMIT_MS): Promise<Folder> {
  if (pid === userId) return topFolder(pid);
  const found = await withinLimit(getFile(pid), limitMs);
  if (!found) return topFolder(pid);
  return { location: found.location === "" ? pid : found.location, fileName: found.fileName };
}

/** Where the files of `folder` lie: its location, then "/" and its name when it has one. */
export function folderPath(folder: Folder, pid: string): string {
  const location = folder.location === "" ? pid : folder.location;
  return folder.fileName === "" ? location : `${location}/${folder.fileName}`;
}

/**
 * Where a picked file is stored: its folder's path, its stored name, the blob name joining
 * them, and the record of the same file that lies there already (the upload replaces it).
 */
export interface StoredPlace {
  location: string;
  fileName: string;
  blobName: string;
  /** The id of the record this upload replaces; absent for a new file. */
  replaces?: string;
}

/**
 * Where an upload goes: the one place of the file it replaces, or for a new file the places
 * no record holds, in the order it tries them: when another upload stores a blob under one
 * name before this one commits, the file goes on to the next.
 */
export interface NameChoice {
  places: StoredPlace[];
}

/**
 * The names a file picked as `pickedName` by `uploaderId` may be stored under, in the order
 * they are taken: the plain stored name, that name tagged with the picked name, and that
 * one tagged with the uploader as well.
 */
export function storedNames(pickedName: string, uploaderId: string): string[] {
  const plain = normalizeFileName(pickedName);
  return [plain, taggedFileName(plain, pickedName), uploaderFileName(plain, pickedName, uploaderId)];
}

/**
 * The place of a file picked as `pickedName` by `uploaderId` in `folder`, chosen before any
 * byte is sent so that no upload replaces another file. Every name the file may take is
 * looked at (see `storedNames`). Where this very file already lies, it is replaced there;
 * a record of it without a name (another client's) is claimed first, and one that another
 * upload named otherwise meanwhile counts as another file's. Otherwise the names that no
 * record holds are tried as a new file, in order. Gives null when records of other files
 * or folders hold every name. A failed look-up or claim, or one without an answer within
 * `limitMs`, fails the call.
 */
export async function storedPlace(
  folder: Folder,
  pid: string,
  pickedName: string,
  uploaderId: string,
  limitMs = LOOKUP_LIMIT_MS,
): Promise<NameChoice | null> {
  const location = folderPath(folder, pid);
  const names = storedNames(pickedName, uploaderId);
  const found = await withinLimit(Promise.all(names.map((name) => recordsAt(location, name))), limitMs);
  const at = (i: number, replaces?: string): StoredPlace => ({
    location,
    fileName: names[i]!,
    blobName: `${location}/${names[i]!}`,
    ...(replaces === undefined ? {} : { replaces }),
  });
  for (const [i, records] of found.entries()) {
    const same = records.filter((r) => isSameFile(r, pickedName, uploaderId));
    // A record that holds the picked name is this file's; a nameless one must be claimed.
    const named = same.find((r) => r.displayName === pickedName);
    if (named) return { places: [at(i, named.id)] };
    for (const nameless of same) {
      if (await withinLimit(claimFileRecord(nameless.id, pickedName, uploaderId), limitMs)) {
        return { places: [at(i, nameless.id)] };
      }
    }
  }
  const places = found.flatMap((records, i) => (records.length === 0 ? [at(i)] : []));
  return places.length === 0 ? null : { places };
}

/** The user fields a record takes from the uploader. */
export type Uploader = Pick<SessionUser, "id"> & Partial<Pick<SessionUser, "contactName" | "phoneNo">>;

/** The record of a freshly uploaded file, its eleven fields in their stored order. */
export function uploadedRecord(
  file: { name: string; size: number },
  place: StoredPlace,
  pid: string,
  user: Uploader,
  now: number,
): FileRecord {
  return {
    fileName: place.fileName,
    displayName: file.name,
    fileSize: file.size,
    isFile: "Y",
    location: place.location,
    pid,
    access: [user.id],
    accessNames: [{ id: user.id, uname: user.contactName ?? "", phone: user.phoneNo ?? "" }],
    updateOn: now,
    fileLink: blobLink(place.blobName),
    isActive: "Y",
  };
}

/**
 * Saves the record of an uploaded file (over record `replacesId`, when the upload replaces
 * one); gives the record's id, or 0.
 */
export async function finishUpload(record: FileRecord, replacesId?: string): Promise<string | 0> {
  console.log({ file: record });
  const id = await saveFileRecord(record, replacesId);
  if (id !== 0) console.log("file uploaded successfully");
  return id;
}

/**
 * What a second look finds of a save that seemed to fail (its answer may have been lost
 * after the store applied it): the id of a record that holds this upload (this upload's
 * link and size, a time no older than `since`, and either the record the upload replaces
 * or one of the same file at its place), "none", or "unknown" when the look fails or gets
 * no answer within `limitMs`.
 */
async function savedAnyway(
  record: FileRecord,
  replacesId: string | undefined,
  since: number,
  limitMs: number,
): Promise<{ id: string } | "none" | "unknown"> {
  const uploader = uploaderOf(record);
  const holdsUpload = (r: StoredRecord | null): r is StoredRecord =>
    r !== null &&
    r.fileLink === record.fileLink &&
    r.fileSize === record.fileSize &&
    typeof r.updateOn === "number" &&
    r.updateOn >= since;
  try {
    const [there, replaced] = await withinLimit(
      Promise.all([
        recordsAt(record.location, record.fileName),
        replacesId === undefined ? null : getRecord(CollectionNames.OV_FILE_LIST, replacesId),
      ]),
      limitMs,
    );
    if (holdsUpload(replaced)) return { id: replaced.id };
    const found = there.find(
      (r) => holdsUpload(r) && isSameFile(r, record.displayName, uploader) && r.displayName === record.displayName,
    );
    return found ? { id: found.id } : "none";
  } catch {
    return "unknown";
  }
}

/**
 * Why an upload did not finish: the file list could not be read to choose the stored name,
 * every name it could take is held by another file, another upload took the names it could
 * take while its bytes travelled (a retry chooses again), its blob was not stored (no record
 * is written then), or its record was not written. `replaced` says whether the blob replaced
 * the content of a file already listed; `unanswered`, that the store gave no answer to the
 * save nor to the look after it, so that the record may yet be there.
 */
export type UploadFailure =
  | { stage: "lookup" }
  | { stage: "name" }
  | { stage: "taken" }
  | { stage: "blob"; failure: BlobFailure; status?: number }
  | { stage: "record"; replaced: boolean; unanswered?: boolean };

/** How an upload ended: the saved record's id, or the failure and the error behind it (if any). */
export type UploadOutcome = { id: string } | { failed: UploadFailure; error?: unknown };

export interface UploadFlowOptions extends UploadOptions {
  /** How long each look-up and save of the file list may take (LOOKUP_LIMIT_MS unless given). */
  lookupLimitMs?: number;
}

/**
 * What a new file's upload does when its commit as blob `blobName` is refused because the
 * name is taken (see `BlobWrite.onTaken`): a blob that carries this upload's id is its own
 * commit, whose answer was lost and which was sent again; a blob that no record names and
 * that may be replaced (left behind by its upload, or too old to be an upload's that is
 * about to write its record) is committed over, on condition that it is still the blob
 * read; any other blob is another upload's, and the name is given up.
 */
function whenTaken(blobName: string, uploadId: string, options: UploadOptions): BlobWrite["onTaken"] {
  let replacing = false;
  return async () => {
    const state = await blobState(blobName, options);
    if (state?.uploadId === uploadId) return "stored";
    if (state === null || replacing || !isReplaceableWithoutRecord(state)) return null;
    replacing = true;
    return { kind: "etag", etag: state.etag };
  };
}

/**
 * Stores the bytes of `file` at the chosen place, marking its blob with `uploadId`. A new
 * file claims its name in the write that commits it, made only where no blob is (see
 * `whenTaken` for a refusal): when another upload got there first, the file goes on to its
 * next name, blocks and all. Gives the place whose blob holds the file, or the failure when
 * no name was left.
 */
async function storeBytes(
  file: File,
  choice: NameChoice,
  uploadId: string,
  onProgress: (percent: number) => void,
  options: UploadOptions,
): Promise<StoredPlace | { stage: "taken" }> {
  for (const place of choice.places) {
    // A replacing write has no condition: its 409 is the failure it says.
    const write: BlobWrite =
      place.replaces === undefined
        ? { condition: { kind: "absent" }, uploadId, onTaken: whenTaken(place.blobName, uploadId, options) }
        : { condition: { kind: "any" }, uploadId };
    try {
      await uploadBlob(place.blobName, file, onProgress, { ...options, write });
      return place;
    } catch (error) {
      if (place.replaces !== undefined || !isNameTaken(error)) throw error;
      console.log({ nameTaken: place.fileName });
    }
  }
  return { stage: "taken" };
}

/**
 * The upload of one picked file into `folder`: its stored name, the blob, then its record.
 * Gives the record's id, or the failure: of the name's look-up or choice (nothing is sent
 * then), of the blob (no record is written then), or of the record (the store failed, gave
 * no answer within the limit, or the update of an existing record gave 0, and a second look
 * shows no record of this upload). A new file's blob left without its record is marked so,
 * that a later upload may replace it.
 */
export async function uploadAndSave(
  file: File,
  folder: Folder,
  pid: string,
  user: Uploader,
  onProgress: (percent: number) => void,
  options: UploadFlowOptions = {},
): Promise<UploadOutcome> {
  const { lookupLimitMs = LOOKUP_LIMIT_MS, ...blobOptions } = options;
  let choice: NameChoice | null;
  try {
    choice = await storedPlace(folder, pid, file.name, user.id, lookupLimitMs);
  } catch (error) {
    return { failed: { stage: "lookup" }, error };
  }
  if (!choice) return { failed: { stage: "name" } };
  const uploadId = newUploadId();
  let stored: StoredPlace | { stage: "taken" };
  try {
    stored = await storeBytes(file, choice, uploadId, onProgress, blobOptions);
  } catch (error) {
    // Only the uploader's own errors come from the service; anything else means no request was answered.
    const blob = error instanceof BlobUploadError ? error : undefined;
    return { failed: { stage: "blob", failure: blob?.failure ?? "no-connection", status: blob?.status }, error };
  }
  if ("stage" in stored) return { failed: stored };
  const place = stored;
  const since = Date.now();
  const record = uploadedRecord(file, place, pid, user, since);
  let error: unknown;
  try {
    const id = await withinLimit(finishUpload(record, place.replaces), lookupLimitMs);
    if (id !== 0) return { id };
  } catch (thrown) {
    error = thrown;
  }
  // The store may have applied the write and lost only its answer: look before saying it failed.
  const found = await savedAnyway(record, place.replaces, since, lookupLimitMs);
  if (typeof found === "object") {
    console.log("file uploaded successfully");
    // A new record whose add seemed to fail has not touched its folders yet.
    if (error !== undefined) await withinLimit(touchParents(record), lookupLimitMs).catch(() => undefined);
    return { id: found.id };
  }
  const replaced = place.replaces !== undefined;
  // A new file's blob without a record would hold its name: mark it as free to replace.
  if (!replaced) {
    await markLeftBehind(place.blobName, uploadId, blobOptions).catch((thrown: unknown) =>
      console.error({ markLeftBehind: thrown instanceof BlobUploadError ? thrown.message : String(thrown) }),
    );
  }
  const failed: UploadFailure = { stage: "record", replaced, ...(found === "unknown" ? { unanswered: true } : {}) };
  return error === undefined ? { failed } : { failed, error };
}
