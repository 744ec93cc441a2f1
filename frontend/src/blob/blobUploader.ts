// Blob storage from the page: the stored name of a picked file, the upload of its bytes as
// a block blob under the container token, and the links kept in records and opened from
// the file list. The token travels only in request queries and in download addresses; it
// is never part of a stored link, an error message or a console line.
import { blobConfig, type BlobConfig } from "../settings/pageSettings";

/** Files up to this size go in one request. */
export const SINGLE_REQUEST_LIMIT = 1_048_576;
export const BLOCK_SIZE = 524_288;
export const BLOCKS_IN_FLIGHT = 5;
export const BLOCK_LIMIT = 50_000;
export const SERVICE_VERSION = "2025-07-05";
export const TRIES = 4;

/** What the uploader needs of a picked file: its size, media type and byte ranges. */
export type UploadSource = Pick<Blob, "size" | "type" | "slice">;

export interface UploadOptions {
  /** Waits between the tries of a request; tests pass a shorter one. */
  wait?: (ms: number) => Promise<void>;
}

/**
 * The condition of the write that commits a blob (the one Put Blob, or the Put Block List):
 * none (the blob replaces whatever is there), "no blob of that name yet" (the service
 * refuses with 409 "BlobAlreadyExists" when one is there), or "still the blob of this ETag"
 * (refused with 412 "ConditionNotMet" once it has changed or gone). See `isNameTaken`.
 */
export type CommitCondition = { kind: "any" } | { kind: "absent" } | { kind: "etag"; etag: string };

/** What one upload writes: its commit's condition and the id it marks its blob with. */
export interface BlobWrite {
  condition: CommitCondition;
  /** A fresh id of the upload (see `newUploadId`), kept in the blob's metadata. */
  uploadId: string;
  /**
   * Asked when the commit is refused because the name is not as its condition wanted (see
   * `isNameTaken`): commit again under another condition (the blocks already sent are kept),
   * count the blob as stored (it is this upload's own), or give up (null: the refusal fails
   * the upload). Without it, the refusal fails the upload.
   */
  onTaken?: () => Promise<CommitCondition | "stored" | null>;
}

/**
 * Commits of one upload at most: the first and one under the condition `onTaken` gives, then
 * one more refusal that `onTaken` may still find to be the upload's own.
 */
const COMMITS = 3;

/** The options of `uploadBlob`: the waits, and what it writes (unconditional, under a fresh id, unless given). */
export interface BlobUploadOptions extends UploadOptions {
  write?: BlobWrite;
}

/** The metadata of a blob the app committed: the id of the upload that stored it. */
export const UPLOAD_ID_META = "x-ms-meta-uploadid";
/** The metadata of a blob whose upload ended without its record (value "yes"). */
export const LEFT_BEHIND_META = "x-ms-meta-leftbehind";
/**
 * A blob that no record names may be replaced once it is this old: no upload waits this
 * long between storing its bytes and writing its record.
 */
export const UNRECORDED_BLOB_AGE_MS = 86_400_000;

/**
 * Why an upload failed: the service answered a request with a refusal (`status` says which),
 * no answer came (no connection), the file has more blocks than a blob takes, or a request
 * gave up because another one had failed.
 */
export type BlobFailure = "refused" | "no-connection" | "too-large" | "stopped";

/** A refused or unanswered request, or a file too large to send. `status` is absent when no answer came. */
export class BlobUploadError extends Error {
  constructor(
    message: string,
    readonly failure: BlobFailure,
    readonly status?: number,
    readonly code?: string,
  ) {
    super(message);
    this.name = "BlobUploadError";
  }
}

const WHITE_SPACE = "\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff";
const NOT_KEPT = new RegExp(`[^a-z0-9.${WHITE_SPACE}]`, "g");
const SPACE_RUN = new RegExp(`[${WHITE_SPACE}]+`, "g");

const ASCII_LETTER = /[a-z]/;
const ASCII_LETTER_OR_DIGIT = /[a-z0-9]/g;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const DOTS_AND_HYPHENS = /^[.-]*$/;

/**
 * The stored name of a picked file: lower case, ASCII letters, digits and "." only, blanks
 * as "-". When that would lose what tells names apart (letters or digits of other scripts
 * were removed and the stem before the last "." keeps no ASCII letter, or nothing but dots
 * and hyphens is left), the stem is a tag of the whole lower-cased name instead, so that
 * different names keep different blobs and no stored name is "", "." or "..".
 */
export function normalizeFileName(name: string): string {
  const lower = name.toLowerCase();
  // Upper-case ASCII never survives the lower-casing, so A-Z need not be kept.
  const kept = lower.replace(NOT_KEPT, "").replace(SPACE_RUN, "-");
  const dot = kept.lastIndexOf(".");
  const stem = dot < 0 ? kept : kept.slice(0, dot);
  const lostLetters = LETTER_OR_DIGIT.test(lower.replace(ASCII_LETTER_OR_DIGIT, ""));
  if (!DOTS_AND_HYPHENS.test(kept) && (ASCII_LETTER.test(stem) || !lostLetters)) return kept;
  // The extension stays when it names something ("Отчёт.pdf" keeps ".pdf", "é." keeps none).
  const extension = dot >= 0 && /[a-z0-9]/.test(kept.slice(dot + 1)) ? kept.slice(dot) : "";
  return nameTag(lower) + extension;
}

/**
 * The stored name of a picked file whose plain stored name `storedName` is already held by
 * another file (another picked name, or a folder): the same stem, "-", the tag of the name
 * exactly as picked (case and all), then the same extension. "Report.pdf" beside a stored
 * "report.pdf" becomes "report-<tag>.pdf".
 */
export function taggedFileName(storedName: string, pickedName: string): string {
  return withTags(storedName, [pickedName]);
}

/** `storedName` with "-" and the tag of each of `texts` added before its extension. */
function withTags(storedName: string, texts: readonly string[]): string {
  const dot = storedName.lastIndexOf(".");
  const stem = dot < 0 ? storedName : storedName.slice(0, dot);
  const extension = dot < 0 ? "" : storedName.slice(dot);
  return `${stem}${texts.map((text) => `-${nameTag(text)}`).join("")}${extension}`;
}

/**
 * The stored name of a picked file whose plain and tagged stored names are both taken: the
 * tagged name (see `taggedFileName`) with "-" and the tag of the uploader's id added before
 * the extension, so that each uploader has a name of their own for each picked name.
 * "Report.pdf" becomes "report-<tag>-<uploader tag>.pdf".
 */
export function uploaderFileName(storedName: string, pickedName: string, uploaderId: string): string {
  return withTags(storedName, [pickedName, uploaderId]);
}

/**
 * A stable tag of a name: the 64-bit FNV-1a hash of its UTF-8 bytes in 16 hex digits. Stored
 * names are built from it, so it must never change.
 */
function nameTag(text: string): string {
  let hash = 0xcbf29ce484222325n;
  for (const byte of new TextEncoder().encode(text)) {
    hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return hash.toString(16).padStart(16, "0");
}

function endpointOf(config: BlobConfig): string {
  return config.endpoint ? config.endpoint : `https://${config.accountName}.blob.core.windows.net`;
}

const unchanged = (segment: string) => segment;

/**
 * The address of blob `blobName` without a query: endpoint, container and the name's
 * segments joined by "/", each of container and segments passed through `segment`.
 * Requests percent-encode them (encodeURIComponent), so that any name reaches the service
 * as that very name. Stored links join them unchanged, as the links kept in existing
 * records were built: the same name must keep giving the same link, and a folder record
 * written by another client may name a folder with characters that encoding would change.
 * For the names this page stores (ASCII letters, digits, "." and "-", below a user's id)
 * both forms are the same.
 */
function blobAddress(config: BlobConfig, blobName: string, segment: (text: string) => string = unchanged): string {
  return [endpointOf(config), segment(config.containerName), ...blobName.split("/").map(segment)].join("/");
}

/** The stored link of a blob: its address without a query. */
export function blobLink(blobName: string): string {
  return blobAddress(blobConfig(), blobName);
}

/**
 * Whether `link` (without its query) names a blob of the configured container: after parsing,
 * the same scheme, host and port as the endpoint, no user-info, and a path below the
 * endpoint's path and the container's segment. The endpoint may carry the account as its
 * first path segment (a path-style local service) or in its host name (the cloud service).
 */
function inContainer(link: string, config: BlobConfig): boolean {
  let url: URL;
  let container: URL;
  try {
    url = new URL(link);
    // The container's own address, ending in "/": every blob link lies below it.
    container = new URL(blobAddress(config, ""));
  } catch {
    return false;
  }
  return (
    url.protocol === container.protocol &&
    url.hostname === container.hostname &&
    url.port === container.port &&
    url.username === "" &&
    url.password === "" &&
    url.pathname.length > container.pathname.length &&
    url.pathname.startsWith(container.pathname)
  );
}

/**
 * The address the page opens for a stored link: the link before its first "?", then "?" and
 * the current container token. The token goes only with links that name a blob of the
 * configured container; any other link (another host or container, a relative or unparsable
 * one, another scheme) gets the empty address, as an empty link does.
 */
export function downloadLink(fileLink: string): string {
  if (typeof fileLink !== "string" || fileLink === "") return "";
  const cut = fileLink.indexOf("?");
  const link = cut < 0 ? fileLink : fileLink.slice(0, cut);
  const config = blobConfig();
  return inContainer(link, config) ? `${link}?${config.sasToken}` : "";
}

/**
 * Whether a conditional commit was refused because the name is no longer as the upload
 * found it: a blob is there where none was (409 "BlobAlreadyExists"), or the blob it was
 * to replace has changed or gone (412 "ConditionNotMet"). An answer whose error code the
 * cross-origin rules hide counts by its status alone; any other code is the failure it says.
 * The blob there may be this upload's own, when the answer to its commit was lost and the
 * commit was sent again: see `blobState`.
 */
export function isNameTaken(error: unknown): boolean {
  if (!(error instanceof BlobUploadError)) return false;
  if (error.status === 409) return error.code === undefined || error.code === "BlobAlreadyExists";
  if (error.status === 412) return error.code === undefined || error.code === "ConditionNotMet";
  return false;
}

/** A fresh id for one upload, to mark the blob it commits. */
export function newUploadId(): string {
  return uuidV4();
}

/** A version-4 UUID in lower-case text form. */
export function uuidV4(): string {
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** Block id of block `index`: base64 of the upload's prefix and the index in 12 digits. */
export function blockId(prefix: string, index: number): string {
  return btoa(prefix + String(index).padStart(12, "0"));
}

/** Wait before try k + 1 after try k failed: 0 s, 4 s, 12 s, ... up to 120 s. */
export function retryDelay(k: number): number {
  return Math.min(4000 * (2 ** (k - 1) - 1), 120_000);
}

const pause = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/** One request to the blob's address: its method, query after the token, headers and body. */
interface BlobRequest {
  what: string;
  method?: "PUT" | "HEAD";
  query: string;
  headers: Record<string, string>;
  body?: () => BodyInit;
  /** Refusals taken as answers rather than failures (404 of a HEAD for a missing blob). */
  accept?: readonly number[];
}

/** Sends the requests of one upload to the blob's address; `stop` makes waiting tries give up. */
interface BlobRequests {
  send(request: BlobRequest): Promise<Response>;
  stop(): void;
  readonly stopped: boolean;
}

/**
 * The requests of one upload to `address` (the blob's address with the token as its query):
 * each carries the service version, a request id of its own (kept over its tries) and no
 * credentials but the token. A request meeting no answer, 500 or 503 is tried again, up to
 * four tries, after the waits of `retryDelay`; any other refusal fails it at once. Gives
 * the answer (its body read) of a request that succeeded.
 */
function blobRequests(address: string, wait: (ms: number) => Promise<void>): BlobRequests {
  let stopped = false;
  const send = async ({ what, method = "PUT", query, headers, body, accept = [] }: BlobRequest) => {
    const requestId = uuidV4();
    for (let k = 1; ; k += 1) {
      // Once a sibling block has failed, a block waiting for its next try gives up.
      if (stopped) throw new BlobUploadError(`${what} stopped after another request failed`, "stopped");
      let res: Response | undefined;
      try {
        res = await fetch(address + query, {
          method,
          headers: {
            "x-ms-version": SERVICE_VERSION,
            Accept: "application/xml",
            "x-ms-client-request-id": requestId,
            ...headers,
          },
          body: body?.(),
          credentials: "omit",
        });
      } catch {
        // No answer: fetch fails with a TypeError (no connection, a dropped connection).
        res = undefined;
      }
      if (res) await res.arrayBuffer().catch(() => undefined);
      if (res && (res.ok || accept.includes(res.status))) return res;
      const again = res === undefined || res.status === 500 || res.status === 503;
      if (!again || k >= TRIES) {
        throw res
          ? new BlobUploadError(
              `${what} refused with ${res.status}`,
              "refused",
              res.status,
              res.headers.get("x-ms-error-code") ?? undefined,
            )
          : new BlobUploadError(`${what} got no answer after ${k} tries`, "no-connection");
      }
      await wait(retryDelay(k));
    }
  };
  return {
    send,
    stop: () => {
      stopped = true;
    },
    get stopped() {
      return stopped;
    },
  };
}

/** Reports `sent` of `size` bytes: to the console, and in whole percent (halves upward; an empty file counts as done). */
function progressReporter(size: number, onProgress: (percent: number) => void): (sent: number) => void {
  return (sent) => {
    console.log({ uploaded: sent });
    onProgress(size === 0 ? 100 : Math.floor((200 * sent + size) / (2 * size)));
  };
}

/** The headers of a commit: its condition and the upload's id in the blob's metadata. */
function commitHeaders(write: BlobWrite): Record<string, string> {
  const headers: Record<string, string> = { [UPLOAD_ID_META]: write.uploadId };
  if (write.condition.kind === "absent") headers["If-None-Match"] = "*";
  if (write.condition.kind === "etag") headers["If-Match"] = write.condition.etag;
  return headers;
}

/** One Put Blob with the whole file; its answer, accepted or refused, reports 100. */
async function putWhole(
  requests: BlobRequests,
  file: UploadSource,
  write: BlobWrite,
  report: (sent: number) => void,
): Promise<void> {
  const headers = {
    "x-ms-blob-type": "BlockBlob",
    "x-ms-blob-content-type": file.type,
    "Content-Type": "application/octet-stream",
    ...commitHeaders(write),
  };
  try {
    await requests.send({ what: "Put Blob", query: "", headers, body: () => file.slice(0, file.size) });
  } catch (error) {
    if (error instanceof BlobUploadError && error.status !== undefined) report(file.size);
    throw error;
  }
  report(file.size);
}

/** The ids of the blocks of a file of `size` bytes, under a fresh prefix; fails beyond the block limit. */
function blockIdsFor(size: number): string[] {
  const count = Math.floor((size - 1) / BLOCK_SIZE) + 1;
  if (count > BLOCK_LIMIT) {
    throw new BlobUploadError(`a file of ${count} blocks is more than ${BLOCK_LIMIT}`, "too-large");
  }
  const prefix = uuidV4();
  return Array.from({ length: count }, (_, i) => blockId(prefix, i));
}

/**
 * One Put Block per id, in index order, at most five in flight: each completion starts the
 * lowest block not yet started and reports the bytes accepted so far. The first failure
 * stops the upload: no block starts after it, and answers still in flight are ignored.
 */
function putBlocks(
  requests: BlobRequests,
  file: UploadSource,
  ids: readonly string[],
  report: (sent: number) => void,
): Promise<void> {
  const count = ids.length;
  return new Promise<void>((resolve, reject) => {
    let next = 0;
    let done = 0;
    let sent = 0;
    const start = () => {
      const i = next;
      next += 1;
      const from = i * BLOCK_SIZE;
      const to = Math.min(from + BLOCK_SIZE, file.size);
      requests
        .send({
          what: `Put Block ${i}`,
          query: `&comp=block&blockid=${encodeURIComponent(ids[i]!)}`,
          headers: { "Content-Type": "application/octet-stream" },
          body: () => file.slice(from, to),
        })
        .then(
          () => {
            if (requests.stopped) return;
            done += 1;
            sent += to - from;
            report(sent);
            if (done === count) resolve();
            else if (next < count) start();
          },
          (error: unknown) => {
            if (requests.stopped) return;
            requests.stop();
            reject(error);
          },
        );
    };
    while (next < Math.min(BLOCKS_IN_FLIGHT, count)) start();
  });
}

/** The Put Block List naming every block in index order: it commits the blob. */
async function putBlockList(
  requests: BlobRequests,
  file: UploadSource,
  ids: readonly string[],
  write: BlobWrite,
): Promise<void> {
  const list = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><BlockList>${ids
    .map((id) => `<Latest>${id}</Latest>`)
    .join("")}</BlockList>`;
  await requests.send({
    what: "Put Block List",
    query: "&comp=blocklist",
    headers: { "x-ms-blob-content-type": file.type, "Content-Type": "application/xml", ...commitHeaders(write) },
    body: () => list,
  });
}

/** The requests of one call, to blob `blobName` of the configured container. */
function requestsFor(blobName: string, options: UploadOptions): BlobRequests {
  const config = blobConfig();
  const address = `${blobAddress(config, blobName, encodeURIComponent)}?${config.sasToken}`;
  return blobRequests(address, options.wait ?? pause);
}

/**
 * Writes `file` as block blob `blobName` of the container: one request up to 1 MiB, else
 * blocks of 512 KiB (at most five in flight) and then the block list. Reports progress in
 * whole percent as the service accepts bytes. Fails with the first request that fails
 * after its tries; nothing is committed then. The commit carries the upload's id in the
 * blob's metadata and the write's condition: a conditional commit that is refused stores
 * nothing, and the blocks sent stay uncommitted; `onTaken` then says what follows.
 */
export async function uploadBlob(
  blobName: string,
  file: UploadSource,
  onProgress: (percent: number) => void,
  options: BlobUploadOptions = {},
): Promise<void> {
  const write = options.write ?? { condition: { kind: "any" }, uploadId: newUploadId() };
  const requests = requestsFor(blobName, options);
  const report = progressReporter(file.size, onProgress);
  let commit: (condition: CommitCondition) => Promise<void>;
  if (file.size <= SINGLE_REQUEST_LIMIT) {
    commit = (condition) => putWhole(requests, file, { ...write, condition }, report);
  } else {
    const ids = blockIdsFor(file.size);
    await putBlocks(requests, file, ids, report);
    commit = (condition) => putBlockList(requests, file, ids, { ...write, condition });
  }
  let condition = write.condition;
  for (let k = 1; ; k += 1) {
    try {
      await commit(condition);
      return;
    } catch (error) {
      if (!write.onTaken || !isNameTaken(error)) throw error;
      const next = await write.onTaken();
      if (next === "stored") return;
      if (next === null || k >= COMMITS) throw error;
      condition = next;
    }
  }
}

/** What the service says of a stored blob: what a later upload needs to know of it. */
export interface BlobState {
  etag: string;
  /** The id of the upload that committed it; absent for a blob stored otherwise. */
  uploadId?: string;
  /** Its upload ended without writing its record. */
  leftBehind: boolean;
  /** How long ago it was last written, by the service's clock (the page's, when the service's is hidden). */
  ageMs?: number;
}

/**
 * The state of blob `blobName` (its properties, read under the container token), or null
 * when no blob of that name is committed. A refused read fails with its BlobUploadError.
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
  const modified = Date.parse(res.headers.get("last-modified") ?? "");
  const served = Date.parse(res.headers.get("date") ?? "");
  const now = Number.isNaN(served) ? Date.now() : served;
  const uploadId = res.headers.get(UPLOAD_ID_META) ?? undefined;
  return {
    etag,
    ...(uploadId === undefined ? {} : { uploadId }),
    leftBehind: res.headers.get(LEFT_BEHIND_META) === "yes",
    ...(Number.isNaN(modified) ? {} : { ageMs: now - modified }),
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
 * Marks blob `blobName` as left behind by upload `uploadId`, whose record could not be
 * written, so that a later upload may replace it: only while it is still the blob this
 * upload committed (its id, then its ETag as the condition of the write). Gives whether
 * the mark was written; a refusal fails with its BlobUploadError.
 */
export async function markLeftBehind(
  blobName: string,
  uploadId: string,
  options: UploadOptions = {},
): Promise<boolean> {
  const state = await blobState(blobName, options);
  if (state?.uploadId !== uploadId) return false;
  try {
    await requestsFor(blobName, options).send({
      what: "Set Blob Metadata",
      query: "&comp=metadata",
      headers: { [UPLOAD_ID_META]: uploadId, [LEFT_BEHIND_META]: "yes", "If-Match": state.etag },
    });
    return true;
  } catch (error) {
    if (isNameTaken(error)) return false;
    throw error;
  }
}
