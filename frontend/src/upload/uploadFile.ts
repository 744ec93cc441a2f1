// One upload from the upload page: the folder that receives the file, the stored name (chosen
// so that no upload replaces another file), the blob write, and the file record saved once the
// blob is stored.
import {
  BlobUploadError,
  blobLink,
  isNameTaken,
  normalizeFileName,
  taggedFileName,
  uploadBlob,
  type BlobFailure,
  type UploadOptions,
} from "../blob/blobUploader";
import {
  getFile,
  isSameFile,
  recordsAt,
  saveFileRecord,
  touchParents,
  uploaderOf,
  type StoredRecord,
} from "../records/recordStore";
import type { FileRecord } from "../records/recordTypes";
import type { SessionUser } from "../records/sessionUser";

/** The part of a folder record the upload reads. */
export type Folder = Pick<FileRecord, "location" | "fileName">;

/** The folder an upload page starts with: the top level named by `pid`. */
export function topFolder(pid: string): Folder {
  return { location: pid, fileName: "" };
}

/**
 * The folder of route parameter `pid`: the top level when `pid` is the user's id or names no
 * readable record, else that record (lying at `pid` when its location is empty).
 */
export async function loadFolder(pid: string, userId: string): Promise<Folder> {
  if (pid === userId) return topFolder(pid);
  const found = await getFile(pid);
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
 * them, and whether a record of the same file lies there already (the upload replaces it).
 */
export interface StoredPlace {
  location: string;
  fileName: string;
  blobName: string;
  replaces: boolean;
}

/**
 * Where an upload goes: its first place, and for a new file the place it goes on to when
 * another upload stores a blob under the first name before this one commits.
 */
export interface NameChoice {
  first: StoredPlace;
  then?: StoredPlace;
}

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

/**
 * What one stored name holds for the file picked as `pickedName` by `uploaderId`: this very
 * file (the upload replaces it), nothing, or another file or a folder.
 */
function nameState(records: readonly StoredRecord[], pickedName: string, uploaderId: string): "same" | "free" | "held" {
  if (records.some((r) => isSameFile(r, pickedName, uploaderId))) return "same";
  return records.length === 0 ? "free" : "held";
}

/**
 * The place of a file picked as `pickedName` by `uploaderId` in `folder`, chosen before any
 * byte is sent so that no upload replaces another file. Both names the file may take are
 * looked at: the plain stored name, and that name tagged with the picked name. Where this
 * very file already lies, it is replaced there; otherwise the first name that nothing holds
 * is taken, as a new file, with the tagged name to go on to if the plain one is taken while
 * the bytes travel. Gives null when both names are held by other files or folders. A
 * failed look-up, or one without an answer within `limitMs`, fails the call.
 */
export async function storedPlace(
  folder: Folder,
  pid: string,
  pickedName: string,
  uploaderId: string,
  limitMs = LOOKUP_LIMIT_MS,
): Promise<NameChoice | null> {
  const location = folderPath(folder, pid);
  const plain = normalizeFileName(pickedName);
  const names = [plain, taggedFileName(plain, pickedName)];
  const found = await withinLimit(Promise.all(names.map((name) => recordsAt(location, name))), limitMs);
  const states = found.map((records) => nameState(records, pickedName, uploaderId));
  const at = (i: number, replaces: boolean): StoredPlace => ({
    location,
    fileName: names[i]!,
    blobName: `${location}/${names[i]!}`,
    replaces,
  });
  const same = states.indexOf("same");
  if (same >= 0) return { first: at(same, true) };
  const free = states.flatMap((state, i) => (state === "free" ? [at(i, false)] : []));
  return free.length === 0 ? null : { first: free[0]!, then: free[1] };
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

/** Builds and saves the record of an uploaded file; gives the record's id, or 0. */
export async function finishUpload(record: FileRecord): Promise<string | 0> {
  console.log({ file: record });
  const id = await saveFileRecord(record);
  if (id !== 0) console.log("file uploaded successfully");
  return id;
}

/**
 * The id of `record` as this upload saved it, looked up after a save that seemed to fail
 * (its answer may have been lost after the store applied it): a record of the same file at
 * its place with this upload's link and size and a time no older than `since`. Undefined
 * when there is none, or the look-up fails.
 */
async function savedAnyway(record: FileRecord, since: number, limitMs: number): Promise<string | undefined> {
  const uploader = uploaderOf(record);
  try {
    const there = await withinLimit(recordsAt(record.location, record.fileName), limitMs);
    return there.find(
      (r) =>
        isSameFile(r, record.displayName, uploader) &&
        r.displayName === record.displayName &&
        r.fileLink === record.fileLink &&
        r.fileSize === record.fileSize &&
        typeof r.updateOn === "number" &&
        r.updateOn >= since,
    )?.id;
  } catch {
    return undefined;
  }
}

/**
 * Why an upload did not finish: the file list could not be read to choose the stored name,
 * every name it could take is held by another file, its blob was not stored (no record is
 * written then), or its record was not written. `replaced` says whether the blob replaced the
 * content of a file already listed.
 */
export type UploadFailure =
  | { stage: "lookup" }
  | { stage: "name" }
  | { stage: "blob"; failure: BlobFailure; status?: number }
  | { stage: "record"; replaced: boolean };

/** How an upload ended: the saved record's id, or the failure and the error behind it (if any). */
export type UploadOutcome = { id: string } | { failed: UploadFailure; error?: unknown };

export interface UploadFlowOptions extends UploadOptions {
  /** How long each look-up of the file list may take (LOOKUP_LIMIT_MS unless given). */
  lookupLimitMs?: number;
}

/**
 * Stores the bytes of `file` at the chosen place. A new file claims its name in the write
 * that commits it: when another upload got there first (or an earlier try of this one left
 * its bytes without a record), the file goes on to its tagged name, blocks and all. Gives
 * the place whose blob holds the file, or null when every name was taken meanwhile.
 */
async function storeBytes(
  file: File,
  choice: NameChoice,
  onProgress: (percent: number) => void,
  options: UploadOptions,
): Promise<StoredPlace | null> {
  for (const place of [choice.first, choice.then]) {
    if (!place) return null;
    try {
      await uploadBlob(place.blobName, file, onProgress, { ...options, onlyNew: !place.replaces });
      return place;
    } catch (error) {
      // Only a new file's claim is refused for a name taken; a replacing write has no condition.
      if (place.replaces || !isNameTaken(error)) throw error;
      console.log({ nameTaken: place.fileName });
    }
  }
  return null;
}

/**
 * The upload of one picked file into `folder`: its stored name, the blob, then its record.
 * Gives the record's id, or the failure: of the name's look-up or choice (nothing is sent
 * then), of the blob (no record is written then), or of the record (the store failed, or
 * the update of an existing record gave 0, and a second look shows no record of this upload).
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
  let place: StoredPlace | null;
  try {
    place = await storeBytes(file, choice, onProgress, blobOptions);
  } catch (error) {
    // Only the uploader's own errors come from the service; anything else means no request was answered.
    const blob = error instanceof BlobUploadError ? error : undefined;
    return { failed: { stage: "blob", failure: blob?.failure ?? "no-connection", status: blob?.status }, error };
  }
  if (!place) return { failed: { stage: "name" } };
  const since = Date.now();
  const record = uploadedRecord(file, place, pid, user, since);
  const failed: UploadFailure = { stage: "record", replaced: place.replaces };
  let error: unknown;
  try {
    const id = await finishUpload(record);
    if (id !== 0) return { id };
  } catch (thrown) {
    error = thrown;
  }
  // The store may have applied the write and lost only its answer: look before saying it failed.
  const id = await savedAnyway(record, since, lookupLimitMs);
  if (id === undefined) return error === undefined ? { failed } : { failed, error };
  console.log("file uploaded successfully");
  // A new record whose add seemed to fail has not touched its folders yet.
  if (error !== undefined) await touchParents(record).catch(() => undefined);
  return { id };
}
