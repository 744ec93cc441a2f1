// The upload of a picked file's bytes as a block blob under the container token: one Put Blob
// up to 1 MiB, else Put Block requests of 512 KiB and the Put Block List that commits them,
// with tries, progress and the commit's condition. The token travels only in request
// queries; it is never part of an error message or a console line.
import { blobConfig } from "../settings/pageSettings";
import { whenAborted } from "../timing/timeLimit";
import { blobAddress } from "./blobLinks";

/** Files up to this size go in one request. */
export const SINGLE_REQUEST_LIMIT = 1_048_576;
export const BLOCK_SIZE = 524_288;
export const BLOCKS_IN_FLIGHT = 5;
export const BLOCK_LIMIT = 50_000;
export const SERVICE_VERSION = "2025-07-05";
export const TRIES = 4;

/** The metadata of a blob the app committed: the id of the upload that stored it. */
export const UPLOAD_ID_META = "x-ms-meta-uploadid";

/** What the uploader needs of a picked file: its size, media type and byte ranges. */
export type UploadSource = Pick<Blob, "size" | "type" | "slice">;

export interface UploadOptions {
  /** Waits between the tries of a request; tests pass a shorter one. */
  wait?: (ms: number) => Promise<void>;
  /**
   * Ends the requests once aborted: a request in flight is dropped, a try waiting for its
   * turn gives up, and the call fails with a "timed-out" BlobUploadError.
   */
  signal?: AbortSignal;
}

/**
 * Why a blob request failed: the service refused it (`status` says how), no answer came (no
 * connection), no answer came within the caller's time limit, the file has more blocks than
 * a blob takes, or a request gave up because another one had failed. A commit whose
 * condition was not met fails as "taken" (a new file's name is held by another blob) or
 * "changed" (the blob a re-upload was to replace is no longer the one it read).
 */
export type BlobFailure = "refused" | "no-connection" | "timed-out" | "too-large" | "stopped" | "taken" | "changed";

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

/**
 * The condition of the write that commits a blob (the one Put Blob, or the Put Block List):
 * none (the blob replaces whatever is there), "no blob of that name yet" (the service
 * refuses with 409 "BlobAlreadyExists" when one is there), or "still the blob of this ETag"
 * (refused with 412 "ConditionNotMet" once it has changed or gone).
 */
export type CommitCondition = { kind: "any" } | { kind: "absent" } | { kind: "etag"; etag: string };

/** What a failed commit comes to (see `BlobWrite.settle`). */
export type CommitVerdict = "stored" | CommitCondition | BlobUploadError;

/** What one upload writes: its commit's condition and the id it marks its blob with. */
export interface BlobWrite {
  condition: CommitCondition;
  /** A fresh id of the upload, kept in the blob's metadata. */
  uploadId: string;
  /**
   * Asked when a commit made under `condition` has failed with `error`: the blob is stored
   * after all (the commit was this upload's own), commit again under another condition (the
   * blocks already sent are kept), or fail with the error given. Without it, the commit's
   * error fails the upload.
   */
  settle?: (error: BlobUploadError, condition: CommitCondition) => Promise<CommitVerdict>;
}

/** The options of `uploadBlob`: the waits, and what it writes (unconditional, under a fresh id, unless given). */
export interface BlobUploadOptions extends UploadOptions {
  write?: BlobWrite;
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
export interface BlobRequest {
  what: string;
  method?: "PUT" | "HEAD";
  query: string;
  headers: Record<string, string>;
  body?: () => BodyInit;
  /** Refusals taken as answers rather than failures (404 of a HEAD for a missing blob). */
  accept?: readonly number[];
}

/** Sends the requests of one call to the blob's address; `stop` makes waiting tries give up. */
export interface BlobRequests {
  send(request: BlobRequest): Promise<Response>;
  stop(): void;
  readonly stopped: boolean;
}

/**
 * The requests of one call to `address` (the blob's address with the token as its query):
 * each carries the service version, a request id of its own (kept over its tries) and no
 * credentials but the token. A request meeting no answer, 500 or 503 is tried again, up to
 * four tries, after the waits of `retryDelay`; any other refusal fails it at once. Gives
 * the answer (its body read) of a request that succeeded.
 */
function blobRequests(address: string, { wait = pause, signal }: UploadOptions): BlobRequests {
  let stopped = false;
  const timedOut = (what: string) => new BlobUploadError(`${what} gave no answer in time`, "timed-out");
  const send = async ({ what, method = "PUT", query, headers, body, accept = [] }: BlobRequest) => {
    const requestId = uuidV4();
    for (let k = 1; ; k += 1) {
      // Once a sibling block has failed, a block waiting for its next try gives up.
      if (stopped) throw new BlobUploadError(`${what} stopped after another request failed`, "stopped");
      if (signal?.aborted) throw timedOut(what);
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
          ...(signal ? { signal } : {}),
        });
      } catch {
        // No answer: fetch fails with a TypeError (no connection, a dropped connection), or
        // with the abort of the caller's time limit.
        if (signal?.aborted) throw timedOut(what);
        res = undefined;
      }
      if (res) await res.arrayBuffer().catch(() => undefined);
      if (signal?.aborted) throw timedOut(what);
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
      await Promise.race([wait(retryDelay(k)), whenAborted(signal)]);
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

/** The requests of one call, to blob `blobName` of the configured container. */
export function requestsFor(blobName: string, options: UploadOptions): BlobRequests {
  const config = blobConfig();
  return blobRequests(`${blobAddress(config, blobName, encodeURIComponent)}?${config.sasToken}`, options);
}

/** Reports `sent` of `size` bytes: to the console, and in whole percent (halves upward; an empty file counts as done). */
function progressReporter(size: number, onProgress: (percent: number) => void): (sent: number) => void {
  return (sent) => {
    console.log({ uploaded: sent });
    onProgress(size === 0 ? 100 : Math.floor((200 * sent + size) / (2 * size)));
  };
}

/** The headers of a commit: its condition and the upload's id in the blob's metadata. */
function commitHeaders(uploadId: string, condition: CommitCondition): Record<string, string> {
  const headers: Record<string, string> = { [UPLOAD_ID_META]: uploadId };
  if (condition.kind === "absent") headers["If-None-Match"] = "*";
  if (condition.kind === "etag") headers["If-Match"] = condition.etag;
  return headers;
}

/** One Put Blob with the whole file; its answer, accepted or refused, reports 100. */
async function putWhole(
  requests: BlobRequests,
  file: UploadSource,
  commit: Record<string, string>,
  report: (sent: number) => void,
): Promise<void> {
  const headers = {
    "x-ms-blob-type": "BlockBlob",
    "x-ms-blob-content-type": file.type,
    "Content-Type": "application/octet-stream",
    ...commit,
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
  commit: Record<string, string>,
): Promise<void> {
  const list = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><BlockList>${ids
    .map((id) => `<Latest>${id}</Latest>`)
    .join("")}</BlockList>`;
  await requests.send({
    what: "Put Block List",
    query: "&comp=blocklist",
    headers: { "x-ms-blob-content-type": file.type, "Content-Type": "application/xml", ...commit },
    body: () => list,
  });
}

/**
 * Writes `file` as block blob `blobName` of the container: one request up to 1 MiB, else
 * blocks of 512 KiB (at most five in flight) and then the block list. Reports progress in
 * whole percent as the service accepts bytes. Fails with the first request that fails
 * after its tries; nothing is committed then. The commit carries the upload's id in the
 * blob's metadata and the write's condition; when it fails, `settle` says what follows
 * (the blocks sent stay uncommitted with the service until a commit names them).
 */
export async function uploadBlob(
  blobName: string,
  file: UploadSource,
  onProgress: (percent: number) => void,
  options: BlobUploadOptions = {},
): Promise<void> {
  const { write = { condition: { kind: "any" }, uploadId: uuidV4() }, ...requestOptions } = options;
  const requests = requestsFor(blobName, requestOptions);
  const report = progressReporter(file.size, onProgress);
  let commit: (condition: CommitCondition) => Promise<void>;
  if (file.size <= SINGLE_REQUEST_LIMIT) {
    commit = (condition) => putWhole(requests, file, commitHeaders(write.uploadId, condition), report);
  } else {
    const ids = blockIdsFor(file.size);
    await putBlocks(requests, file, ids, report);
    commit = (condition) => putBlockList(requests, file, ids, commitHeaders(write.uploadId, condition));
  }
  // `settle` alone decides how many commits follow a failed one.
  for (let condition = write.condition; ;) {
    try {
      await commit(condition);
      return;
    } catch (error) {
      if (!write.settle || !(error instanceof BlobUploadError)) throw error;
      const verdict = await write.settle(error, condition);
      if (verdict === "stored") return;
      if (verdict instanceof BlobUploadError) throw verdict;
      condition = verdict;
    }
  }
}
