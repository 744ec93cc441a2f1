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
  /**
   * Stores the file only where no blob is yet: the write that commits it (the one Put Blob,
   * or the Put Block List) carries "If-None-Match: *", and the service refuses it with 409
   * "BlobAlreadyExists" when a blob of that name exists (see `isNameTaken`).
   */
  onlyNew?: boolean;
}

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
  const dot = storedName.lastIndexOf(".");
  const stem = dot < 0 ? storedName : storedName.slice(0, dot);
  const extension = dot < 0 ? "" : storedName.slice(dot);
  return `${stem}-${nameTag(pickedName)}${extension}`;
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
 * Whether an upload failed because its name was taken: an upload made `onlyNew` found a
 * blob there when it came to commit. (A service whose cross-origin rules do not expose the
 * error code still says 409, which no other write of the uploader's can meet.)
 */
export function isNameTaken(error: unknown): boolean {
  return (
    error instanceof BlobUploadError &&
    error.status === 409 &&
    (error.code === undefined || error.code === "BlobAlreadyExists")
  );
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

/** Sends the requests of one upload to the blob's address; `stop` makes waiting tries give up. */
interface BlobRequests {
  send(what: string, query: string, headers: Record<string, string>, body: () => BodyInit): Promise<void>;
  stop(): void;
  readonly stopped: boolean;
}

/**
 * The requests of one upload to `address` (the blob's address with the token as its query):
 * each PUT carries the service version, a request id of its own (kept over its tries) and
 * no credentials but the token. A request meeting no answer, 500 or 503 is tried again,
 * up to four tries, after the waits of `retryDelay`; any other refusal fails it at once.
 */
function blobRequests(address: string, wait: (ms: number) => Promise<void>): BlobRequests {
  let stopped = false;
  const send = async (what: string, query: string, headers: Record<string, string>, body: () => BodyInit) => {
    const requestId = uuidV4();
    for (let k = 1; ; k += 1) {
      // Once a sibling block has failed, a block waiting for its next try gives up.
      if (stopped) throw new BlobUploadError(`${what} stopped after another request failed`, "stopped");
      let res: Response | undefined;
      try {
        res = await fetch(address + query, {
          method: "PUT",
          headers: {
            "x-ms-version": SERVICE_VERSION,
            Accept: "application/xml",
            "x-ms-client-request-id": requestId,
            ...headers,
          },
          body: body(),
          credentials: "omit",
        });
      } catch {
        // No answer: fetch fails with a TypeError (no connection, a dropped connection).
        res = undefined;
      }
      if (res) await res.arrayBuffer().catch(() => undefined);
      if (res?.ok) return;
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

/** The condition of a write that commits a blob: none, or "no blob of that name yet". */
type CommitCondition = Record<string, string>;

/** One Put Blob with the whole file; its answer, accepted or refused, reports 100. */
async function putWhole(
  requests: BlobRequests,
  file: UploadSource,
  condition: CommitCondition,
  report: (sent: number) => void,
): Promise<void> {
  const headers = {
    "x-ms-blob-type": "BlockBlob",
    "x-ms-blob-content-type": file.type,
    "Content-Type": "application/octet-stream",
    ...condition,
  };
  try {
    await requests.send("Put Blob", "", headers, () => file.slice(0, file.size));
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
        .send(
          `Put Block ${i}`,
          `&comp=block&blockid=${encodeURIComponent(ids[i]!)}`,
          { "Content-Type": "application/octet-stream" },
          () => file.slice(from, to),
        )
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
function putBlockList(
  requests: BlobRequests,
  file: UploadSource,
  ids: readonly string[],
  condition: CommitCondition,
): Promise<void> {
  const list = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><BlockList>${ids
    .map((id) => `<Latest>${id}</Latest>`)
    .join("")}</BlockList>`;
  return requests.send(
    "Put Block List",
    "&comp=blocklist",
    { "x-ms-blob-content-type": file.type, "Content-Type": "application/xml", ...condition },
    () => list,
  );
}

/**
 * Writes `file` as block blob `blobName` of the container: one request up to 1 MiB, else
 * blocks of 512 KiB (at most five in flight) and then the block list. Reports progress in
 * whole percent as the service accepts bytes. Fails with the first request that fails
 * after its tries; nothing is committed then. Made `onlyNew`, it replaces no blob: the
 * commit is refused when one is there (409), and the blocks sent stay uncommitted.
 */
export async function uploadBlob(
  blobName: string,
  file: UploadSource,
  onProgress: (percent: number) => void,
  options: UploadOptions = {},
): Promise<void> {
  const config = blobConfig();
  const address = `${blobAddress(config, blobName, encodeURIComponent)}?${config.sasToken}`;
  const requests = blobRequests(address, options.wait ?? pause);
  const report = progressReporter(file.size, onProgress);
  const condition: CommitCondition = options.onlyNew ? { "If-None-Match": "*" } : {};
  if (file.size <= SINGLE_REQUEST_LIMIT) {
    await putWhole(requests, file, condition, report);
    return;
  }
  const ids = blockIdsFor(file.size);
  await putBlocks(requests, file, ids, report);
  await putBlockList(requests, file, ids, condition);
}
