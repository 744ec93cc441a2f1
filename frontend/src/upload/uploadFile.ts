// One upload from the upload page: the folder that receives the file, the stored name (chosen
// so that no upload replaces another file), the blob write, and the file record saved once the
// blob is stored.
import {
  BlobUploadError,
  blobLink,
  normalizeFileName,
  taggedFileName,
  uploadBlob,
  type BlobFailure,
  type UploadOptions,
} from "../blob/blobUploader";
import { getFile, isSameFile, recordsAt, saveFileRecord } from "../records/recordStore";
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
 * The place of a file picked as `pickedName` in `folder`, chosen before any byte is sent so
 * that no upload replaces another file. The plain stored name serves when nothing lies there
 * or the file there is this very file; otherwise the name tagged with the picked name does,
 * on the same terms. Gives null when both are held by other files or folders. A failed
 * look-up fails the call.
 */
export async function storedPlace(folder: Folder, pid: string, pickedName: string): Promise<StoredPlace | null> {
  const location = folderPath(folder, pid);
  const plain = normalizeFileName(pickedName);
  for (const fileName of [plain, taggedFileName(plain, pickedName)]) {
    const there = await recordsAt(location, fileName);
    if (there.length === 0 || there.some((r) => isSameFile(r, pickedName))) {
      return { location, fileName, blobName: `${location}/${fileName}`, replaces: there.length > 0 };
    }
  }
  return null;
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
export async function finishUpload(file: File, place: StoredPlace, pid: string, user: Uploader): Promise<string | 0> {
  const record = uploadedRecord(file, place, pid, user, Date.now());
  console.log({ file: record });
  const id = await saveFileRecord(record);
  if (id !== 0) console.log("file uploaded successfully");
  return id;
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

/**
 * The upload of one picked file into `folder`: its stored name, the blob, then its record.
 * Gives the record's id, or the failure: of the name's look-up or choice (nothing is sent
 * then), of the blob (no record is written then), or of the record (the store failed, or
 * the update of an existing record gave 0).
 */
export async function uploadAndSave(
  file: File,
  folder: Folder,
  pid: string,
  user: Uploader,
  onProgress: (percent: number) => void,
  options?: UploadOptions,
): Promise<UploadOutcome> {
  let place: StoredPlace | null;
  try {
    place = await storedPlace(folder, pid, file.name);
  } catch (error) {
    return { failed: { stage: "lookup" }, error };
  }
  if (!place) return { failed: { stage: "name" } };
  try {
    await uploadBlob(place.blobName, file, onProgress, options);
  } catch (error) {
    // Only the uploader's own errors come from the service; anything else means no request was answered.
    const blob = error instanceof BlobUploadError ? error : undefined;
    return { failed: { stage: "blob", failure: blob?.failure ?? "no-connection", status: blob?.status }, error };
  }
  const failed: UploadFailure = { stage: "record", replaced: place.replaces };
  try {
    const id = await finishUpload(file, place, pid, user);
    return id === 0 ? { failed } : { id };
  } catch (error) {
    return { failed, error };
  }
}
