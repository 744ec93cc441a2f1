// One upload from the upload page: the folder that receives the file, the stored name (chosen
// so that no upload replaces another file), the blob write, and the file record saved once the
// blob is stored, then what follows the save (a second look, the folders above, the mark).
import { blobLink } from "../blob/blobLinks";
import { markLeftBehind, newUploadId, readWithin, settleCommit } from "../blob/blobState";
import {
  BlobUploadError,
  uploadBlob,
  type BlobFailure,
  type CommitCondition,
  type UploadOptions,
} from "../blob/blockUpload";
import { storedNames } from "../blob/storedNames";
import {
  RecordWriteError,
  claimFileRecord,
  getFile,
  getRecord,
  isSameFile,
  recordsAt,
  touchParents,
  uploaderOf,
  writeFileRecord,
  type StoredRecord,
} from "../records/recordStore";
import { CollectionNames, type FileRecord } from "../records/recordTypes";
import type { SessionUser } from "../records/sessionUser";
import { sharedLimit, withinLimit, type SharedLimit } from "../timing/timeLimit";

/**
 * How long a wait on the file list, or on the storage after the bytes were sent, may take
 * before the upload stops waiting: each look-up before the upload, the record's save, and
 * what follows the save together.
 */
export const LOOKUP_LIMIT_MS = 30_000;

/** The part of a folder record the upload reads. */
export type Folder = Pick<FileRecord, "location" | "fileName">;

/** The folder an upload page starts with: the top level named by `pid`. */
export function topFolder(pid: string): Folder {
  return { location: pid, fileName: "" };
}

/**
 * The folder of route parameter `pid`: the top level when `pid` is the user's id or names no
 * readable record, else that record (lying at `pid` when its location is empty). A read
 * without an answer within `limitMs` fails with a TimeLimitError.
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
 * them, the record of the same file that lies there already (the upload replaces it), and
 * the condition of the write that commits the blob: a new file's is made only where no blob
 * is, a replacing one only over the blob read when the place was chosen (or where none is,
 * when there was none).
 */
export interface StoredPlace {
  location: string;
  fileName: string;
  blobName: string;
  /** The id of the record this upload replaces; absent for a new file. */
  replaces?: string;
  condition: CommitCondition;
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
 * The place of a file picked as `pickedName` by `uploaderId` in `folder`, chosen before any
 * byte is sent so that no upload replaces another file. Every name the file may take is
 * looked at (see `storedNames`). Where this very file already lies, it is replaced there:
 * its blob is read first, then its record is confirmed (and claimed, when it has no name:
 * another client's) in a transaction, so that the blob read is the one of that record; a
 * record that another upload named otherwise meanwhile counts as another file's. Otherwise
 * the names that no record holds are tried as a new file, in order. Gives null when records
 * of other files or folders hold every name. A failed look-up or claim, or one without an
 * answer within `limitMs`, fails the call, as a failed read of the blob does (with its
 * BlobUploadError).
 */
export async function storedPlace(
  folder: Folder,
  pid: string,
  pickedName: string,
  uploaderId: string,
  limitMs = LOOKUP_LIMIT_MS,
  blobOptions: UploadOptions = {},
): Promise<NameChoice | null> {
  const location = folderPath(folder, pid);
  const names = storedNames(pickedName, uploaderId);
  const found = await withinLimit(Promise.all(names.map((name) => recordsAt(location, name))), limitMs);
  const at = (i: number, condition: CommitCondition, replaces?: string): StoredPlace => ({
    location,
    fileName: names[i]!,
    blobName: `${location}/${names[i]!}`,
    ...(replaces === undefined ? {} : { replaces }),
    condition,
  });
  for (const [i, records] of found.entries()) {
    const same = records.filter((r) => isSameFile(r, pickedName, uploaderId));
    if (same.length === 0) continue;
    // Any commit over the blob after this read changes its ETag, and so fails the replacing write.
    const blob = await readWithin(`${location}/${names[i]!}`, { ...blobOptions, lookLimitMs: limitMs });
    const condition: CommitCondition = blob ? { kind: "etag", etag: blob.etag } : { kind: "absent" };
    // A record that holds the picked name first, then nameless ones.
    const ordered = [
      ...same.filter((r) => r.displayName === pickedName),
      ...same.filter((r) => r.displayName !== pickedName),
    ];
    for (const record of ordered) {
      if (await withinLimit(claimFileRecord(record.id, pickedName, uploaderId), limitMs)) {
        return { places: [at(i, condition, record.id)] };
      }
    }
  }
  const places = found.flatMap((records, i) => (records.length === 0 ? [at(i, { kind: "absent" })] : []));
  return places.length === 0 ? null : { places };
}

/** The user fields a record takes from the uploader. */
export type Uploader = Pick<SessionUser, "id"> & Partial<Pick<SessionUser, "contactName" | "phoneNo">>;

/** The record of a freshly uploaded file, its eleven fields in their stored order. */
export function uploadedRecord(
  file: { name: string; size: number },
  place: Pick<StoredPlace, "location" | "fileName" | "blobName">,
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
 * Writes the record of an uploaded file (over record `replacesId`, when the upload replaces
 * one); gives the record's id. See `writeFileRecord`.
 */
export async function finishUpload(record: FileRecord, replacesId?: string, signal?: AbortSignal): Promise<string> {
  console.log({ file: record });
  return writeFileRecord(record, replacesId, signal);
}

/**
 * Why an upload did not finish: the file list could not be read to choose the stored name,
 * every name it could take is held by another file, blobs of other uploads (not yet, or never,
 * listed) held the names it could take when its bytes were committed, the stored file it was
 * to replace changed while its bytes travelled, its blob was not stored (no record is written
 * then), or its record was not written. `replaced` says whether the blob replaced the content
 * of a file already listed; `applied`, whether the store refused the record write ("no") or
 * gave no answer that says ("unknown": the record may still appear).
 */
export type UploadFailure =
  | { stage: "lookup" }
  | { stage: "name" }
  | { stage: "taken" }
  | { stage: "changed" }
  | { stage: "blob"; failure: BlobFailure; status?: number }
  | { stage: "record"; replaced: boolean; applied: "no" | "unknown" };

/** How an upload ended: the saved record's id, or the failure and the error behind it (if any). */
export type UploadOutcome = { id: string } | { failed: UploadFailure; error?: unknown };

export interface UploadFlowOptions extends UploadOptions {
  /** How long each look-up, the save, and what follows the save may take (LOOKUP_LIMIT_MS unless given). */
  lookupLimitMs?: number;
}

/**
 * Stores the bytes of `file` at the chosen place, marking its blob with `uploadId`. A new
 * file claims its name in the write that commits it, made only where no blob is; a failed
 * commit comes to what `settleCommit` says: when another upload's blob holds the name, the
 * file goes on to its next name, blocks and all. Gives the place whose blob holds the file,
 * or "taken" when no name was left.
 */
async function storeBytes(
  file: File,
  choice: NameChoice,
  uploadId: string,
  onProgress: (percent: number) => void,
  options: UploadOptions & { lookLimitMs: number },
): Promise<StoredPlace | "taken"> {
  const { lookLimitMs: _limit, ...requestOptions } = options;
  for (const place of choice.places) {
    const settle = settleCommit(place.blobName, uploadId, place.replaces !== undefined, options);
    try {
      await uploadBlob(place.blobName, file, onProgress, {
        ...requestOptions,
        write: { condition: place.condition, uploadId, settle },
      });
      return place;
    } catch (error) {
      if (!(error instanceof BlobUploadError && error.failure === "taken")) throw error;
      console.log({ nameTaken: place.fileName });
    }
  }
  return "taken";
}

/**
 * What became of the record's save within `limitMs`: written (its id), or failed with the
 * store's error, refused by the store (`applied` "no") or without an answer that says
 * ("unknown": it may still be applied). Once the limit has passed, the save starts no
 * further request.
 */
async function saveWithin(
  record: FileRecord,
  replacesId: string | undefined,
  limitMs: number,
): Promise<{ id: string } | { error: unknown; applied: "no" | "unknown" }> {
  try {
    return { id: await withinLimit((signal) => finishUpload(record, replacesId, signal), limitMs) };
  } catch (error) {
    if (!(error instanceof RecordWriteError)) return { error, applied: "unknown" };
    return { error: error.error, applied: error.notApplied ? "no" : "unknown" };
  }
}

/**
 * The second look at a save whose answer did not come (the store may have applied it): the
 * id of a record that holds this upload (this upload's link and size, a time no older than
 * `since`, and either the record the upload replaces or one of the same file at its place),
 * or undefined when the look finds none, fails or gets no answer within the limit.
 */
async function lookAgain(
  record: FileRecord,
  replacesId: string | undefined,
  since: number,
  limit: SharedLimit,
): Promise<string | undefined> {
  const uploader = uploaderOf(record);
  const holdsUpload = (r: StoredRecord | null): r is StoredRecord =>
    r !== null &&
    r.fileLink === record.fileLink &&
    r.fileSize === record.fileSize &&
    typeof r.updateOn === "number" &&
    r.updateOn >= since;
  try {
    const [there, replaced] = await limit.run(
      Promise.all([
        recordsAt(record.location, record.fileName),
        replacesId === undefined ? null : getRecord(CollectionNames.OV_FILE_LIST, replacesId),
      ]),
    );
    if (holdsUpload(replaced)) return replaced.id;
    return there.find(
      (r) => holdsUpload(r) && isSameFile(r, record.displayName, uploader) && r.displayName === record.displayName,
    )?.id;
  } catch {
    return undefined;
  }
}

/**
 * The upload of one picked file into `folder`: its stored name, the blob, then its record.
 * Gives the record's id, or the failure: of the name's look-up or choice (nothing is sent
 * then), of the blob (no record is written then), or of the record (see the table below).
 */
export async function uploadAndSave(
  file: File,
  folder: Folder,
  pid: string,
  user: Uploader,
  onProgress: (percent: number) => void,
  options: UploadFlowOptions = {},
): Promise<UploadOutcome> {
  const { lookupLimitMs = LOOKUP_LIMIT_MS, ...requestOptions } = options;
  const blobOptions = { ...requestOptions, lookLimitMs: lookupLimitMs };
  // Only the uploader's own errors come from the service; anything else means no request was answered.
  const blobFailed = (error: unknown): UploadOutcome => {
    const blob = error instanceof BlobUploadError ? error : undefined;
    if (blob?.failure === "changed") return { failed: { stage: "changed" }, error };
    return { failed: { stage: "blob", failure: blob?.failure ?? "no-connection", status: blob?.status }, error };
  };
  let choice: NameChoice | null;
  try {
    choice = await storedPlace(folder, pid, file.name, user.id, lookupLimitMs, requestOptions);
  } catch (error) {
    return error instanceof BlobUploadError ? blobFailed(error) : { failed: { stage: "lookup" }, error };
  }
  if (!choice) return { failed: { stage: "name" } };
  const uploadId = newUploadId();
  let place: StoredPlace | "taken";
  try {
    place = await storeBytes(file, choice, uploadId, onProgress, blobOptions);
  } catch (error) {
    return blobFailed(error);
  }
  if (place === "taken") return { failed: { stage: "taken" } };

  const since = Date.now();
  const record = uploadedRecord(file, place, pid, user, since);
  const replaced = place.replaces !== undefined;
  const saved = await saveWithin(record, place.replaces, lookupLimitMs);
  // What follows the save (the second look, the folders above, the mark) shares one limit.
  const after = sharedLimit(lookupLimitMs);
  const touchFolders = () => after.run(touchParents(record)).catch(() => undefined);
  const done = async (id: string): Promise<UploadOutcome> => {
    await touchFolders();
    console.log("file uploaded successfully");
    return { id };
  };

  // | the save                    | the second look          | then                               | the upload          |
  // |-----------------------------|--------------------------|------------------------------------|---------------------|
  // | written                     | -                        | the folders above are touched      | done                |
  // | no answer that says         | finds this upload        | the folders above are touched      | done                |
  // | refused: not applied        | -                        | a new file's blob is marked as     | not written         |
  // |                             |                          | left behind; a listed file's       | (listed: stored,    |
  // |                             |                          | folders are touched (new content)  | list not updated)   |
  // | no answer that says         | finds nothing, or no     | nothing: the write may still land, | may still appear    |
  // |                             | answer                   | and the blob keeps its name        |                     |
  if ("id" in saved) return done(saved.id);
  const { error, applied } = saved;
  const found = applied === "unknown" ? await lookAgain(record, place.replaces, since, after) : undefined;
  if (found !== undefined) return done(found);
  if (applied === "no") {
    if (replaced) await touchFolders();
    else await markBlob(place.blobName, uploadId, after, requestOptions);
  }
  return { failed: { stage: "record", replaced, applied }, error };
}

/** Marks a new file's blob whose record the store refused as left behind; a failed mark is logged. */
async function markBlob(blobName: string, uploadId: string, limit: SharedLimit, options: UploadOptions): Promise<void> {
  try {
    await markLeftBehind(blobName, uploadId, { ...options, lookLimitMs: limit.left() });
  } catch (error) {
    console.error({ markLeftBehind: error instanceof BlobUploadError ? error.message : String(error) });
  }
}
