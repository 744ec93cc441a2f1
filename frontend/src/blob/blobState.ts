// What the service says of a stored blob, and what an upload makes of it: whose upload
// committed it, whether its upload ended without a record (the mark), how old it is by the
// service's clock, and so what a commit that failed over it comes to.
import {
  BlobUploadError,
  UPLOAD_ID_META,
  requestsFor,
  uuidV4,
  type BlobWrite,
  type CommitCondition,
  type CommitVerdict,
  type UploadOptions,
} from "./blockUpload";
import { abortingAfter } from "../timing/timeLimit";

/** The metadata of a blob whose upload ended without its record (value "yes"). */
export const LEFT_BEHIND_META = "x-ms-meta-leftbehind";
/**
 * A blob that no record names may be replaced once it is this old: no upload waits this
 * long between storing its bytes and writing its record.
 */
export const UNRECORDED_BLOB_AGE_MS = 86_400_000;

/** A fresh id for one upload, to mark the blob it commits. */
export function newUploadId(): string {
  return uuidV4();
}

/** What the service says of a stored blob: what a later upload needs to know of it. */
export interface BlobState {
  etag: string;
  /** The id of the upload that committed it; absent for a blob stored otherwise. */
  uploadId?: string;
  /** Its upload ended without writing its record. */
  leftBehind: boolean;
  /**
   * How long ago it was last written, by the service's clock (the answer's Date less its
   * Last-Modified); absent when either cannot be read.
   */
  ageMs?: number;
}

/**
 * The state of blob `blobName` (its properties, read under the container token), or null
 * when no blob of that name is committed. A refused or unanswered read fails with its
 * BlobUploadError.
 */
export async function blobState(blobName: string, options: UploadOptions = {}): Promise<BlobState | null> {
  const res = await requestsFor(blobName, options).send({
    what: "Get Blob Properties",
    method: "HEAD",
    query: "",
    headers: {},
    accept: [404],
  });
  if (res.status === 404) return null;
  const etag = res.headers.get("etag");
  if (etag === null) throw new BlobUploadError("Get Blob Properties gave no ETag", "refused", res.status);
  // Only the service's clock tells the age: the page's may be off by any amount.
  const modified = Date.parse(res.headers.get("last-modified") ?? "");
  const served = Date.parse(res.headers.get("date") ?? "");
  const uploadId = res.headers.get(UPLOAD_ID_META) ?? undefined;
  return {
    etag,
    ...(uploadId === undefined ? {} : { uploadId }),
    leftBehind: res.headers.get(LEFT_BEHIND_META) === "yes",
    ...(Number.isNaN(modified) || Number.isNaN(served) ? {} : { ageMs: served - modified }),
  };
}

/**
 * Whether a blob that no record names may be replaced by another upload: its own upload
 * marked it as left behind, or it is older than any upload waits between its bytes and
 * its record. Any other such blob may be an upload's that is about to write its record.
 */
export function isReplaceableWithoutRecord(state: BlobState): boolean {
  return state.leftBehind || (state.ageMs !== undefined && state.ageMs >= UNRECORDED_BLOB_AGE_MS);
}

/**
 * Whether a commit made under `condition` was refused because the condition was not met:
 * a blob is there where none was to be (409 "BlobAlreadyExists"), or the blob to be
 * replaced has changed or gone (412 "ConditionNotMet"). An answer whose error code the
 * cross-origin rules hide counts by its status alone; any other code is the failure it says.
 */
export function isConditionRefused(error: BlobUploadError, condition: CommitCondition): boolean {
  if (error.failure !== "refused") return false;
  if (condition.kind === "absent") return error.status === 409 && [undefined, "BlobAlreadyExists"].includes(error.code);
  if (condition.kind === "etag") return error.status === 412 && [undefined, "ConditionNotMet"].includes(error.code);
  return false;
}

/** Whether a failed request may still have been applied: no answer came, or 500. */
function mayHaveLanded(error: BlobUploadError): boolean {
  return error.failure === "no-connection" || (error.failure === "refused" && error.status === 500);
}

/**
 * What a failed commit of upload `uploadId` as blob `blobName` comes to; the one place that
 * decides it. `replaces` says whether the upload replaces a listed file's blob (its commit
 * is made only over the blob it read) or stores a new file (its commit is made only where
 * no blob is, or over a blob it may replace). Only a refused condition, or a commit whose
 * answers were all lost, is looked into, by reading the blob (within `lookLimitMs`):
 *
 * | the commit failed         | the blob read                          | comes to                            |
 * |---------------------------|----------------------------------------|-------------------------------------|
 * | refused condition or lost | carries this upload's id               | stored: its own commit              |
 * | refused condition         | replacing: any other                   | "changed"                           |
 * | refused "absent"          | new file: replaceable without a record | a commit over its ETag              |
 * | refused condition         | new file: any other                    | "taken"                             |
 * | lost                      | any other                              | the commit's own error              |
 * | refused condition         | the read fails                         | the read's error ("timed-out", ...) |
 * | lost, or any other error  | the read fails, or none is made        | the commit's own error              |
 *
 * A commit over an ETag follows only a refused "absent": a second refusal is never
 * committed over again, so a new file commits at most twice under one name.
 */
export function settleCommit(
  blobName: string,
  uploadId: string,
  replaces: boolean,
  options: { lookLimitMs: number } & UploadOptions,
): NonNullable<BlobWrite["settle"]> {
  return async (error, condition) => {
    const refused = isConditionRefused(error, condition);
    if (!refused && !mayHaveLanded(error)) return error;
    let state: BlobState | null;
    try {
      state = await readWithin(blobName, options);
    } catch (lookError) {
      return refused && lookError instanceof BlobUploadError ? lookError : error;
    }
    if (state?.uploadId === uploadId) return "stored";
    if (!refused) return error;
    if (replaces) return new BlobUploadError(`${error.message}: the blob changed`, "changed", error.status, error.code);
    if (condition.kind === "absent" && state !== null && isReplaceableWithoutRecord(state)) {
      return { kind: "etag", etag: state.etag } satisfies CommitVerdict;
    }
    return new BlobUploadError(`${error.message}: the name is taken`, "taken", error.status, error.code);
  };
}

/** `blobState` of `blobName`, ended with a "timed-out" error once `lookLimitMs` has passed. */
export async function readWithin(
  blobName: string,
  options: { lookLimitMs: number } & UploadOptions,
): Promise<BlobState | null> {
  const { lookLimitMs, ...rest } = options;
  return abortingAfter(lookLimitMs, (signal) => blobState(blobName, { ...rest, signal }));
}

/**
 * Marks blob `blobName` as left behind by upload `uploadId`, whose record the store refused,
 * so that a later upload may replace it: only while it is still the blob this upload
 * committed (its id, then its ETag as the condition of the write). Its read and its write
 * end within `lookLimitMs` together. Gives whether the mark was written; a refused or
 * unanswered request fails with its BlobUploadError.
 */
export async function markLeftBehind(
  blobName: string,
  uploadId: string,
  options: { lookLimitMs: number } & UploadOptions,
): Promise<boolean> {
  const { lookLimitMs, ...rest } = options;
  return abortingAfter(lookLimitMs, async (signal) => {
    const state = await blobState(blobName, { ...rest, signal });
    if (state?.uploadId !== uploadId) return false;
    try {
      await requestsFor(blobName, { ...rest, signal }).send({
        what: "Set Blob Metadata",
        query: "&comp=metadata",
        headers: { [UPLOAD_ID_META]: uploadId, [LEFT_BEHIND_META]: "yes", "If-Match": state.etag },
      });
      return true;
    } catch (error) {
      if (error instanceof BlobUploadError && isConditionRefused(error, { kind: "etag", etag: state.etag })) {
        return false;
      }
      throw error;
    }
  });
}
