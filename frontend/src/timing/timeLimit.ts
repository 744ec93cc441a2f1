// Time limits on the page's waits: a service that never answers must not keep a page waiting
// for ever. The limits run on the page's clock (setTimeout), so that tests can move it.

/** A wait that got no answer within its time limit. */
export class TimeLimitError extends Error {
  constructor(readonly ms: number) {
    super(`no answer within ${ms} ms`);
    this.name = "TimeLimitError";
  }
}

/**
 * `work`, or a TimeLimitError once `ms` have passed without its answer; `signal`, when given,
 * is aborted then, so that work which watches it starts nothing more. The work itself is
 * not stopped otherwise: a request already sent may still be answered (and applied) later.
 */
export function withinLimit<T>(work: Promise<T> | ((signal: AbortSignal) => Promise<T>), ms: number): Promise<T> {
  return abortingAfter(ms, (signal) =>
    Promise.race([
      typeof work === "function" ? work(signal) : work,
      whenAborted(signal).then((): never => {
        throw signal.reason;
      }),
    ]),
  );
}

/** Settles once `signal` is aborted (never without one). */
export function whenAborted(signal: AbortSignal | undefined): Promise<void> {
  return new Promise((done) => {
    if (!signal) return;
    if (signal.aborted) done();
    else signal.addEventListener("abort", () => done(), { once: true });
  });
}

/** One time limit shared by several waits in a row: each gets what the earlier ones left. */
export interface SharedLimit {
  /** `work` within what is left of the limit (see `withinLimit`). */
  run<T>(work: Promise<T> | ((signal: AbortSignal) => Promise<T>)): Promise<T>;
  /** What is left of the limit, in ms (0 once it has passed). */
  left(): number;
}

/** A limit of `ms` from now, shared by the waits that `run` is given. */
export function sharedLimit(ms: number): SharedLimit {
  const end = Date.now() + ms;
  const left = () => Math.max(0, end - Date.now());
  return { left, run: (work) => withinLimit(work, left()) };
}

/**
 * `work`, given a signal that is aborted once `ms` have passed: for work that ends itself
 * when its signal is aborted (a request dropped, no further try started).
 */
export async function abortingAfter<T>(ms: number, work: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(new TimeLimitError(ms)), Math.max(0, ms));
  try {
    return await work(controller.signal);
  } finally {
    clearTimeout(timer);
  }
}
