// The page's client over the bridge that the skiff shell injects at document start.

export interface WindowMetadata {
  currentWindow: { label: string };
  currentWebview: { label: string };
}

/** What the shell injects as `window.__SKIFF_INTERNALS__` (only the members the page uses). */
export interface SkiffInternals {
  invoke(cmd: string, payload?: Record<string, unknown>, options?: unknown): Promise<unknown>;
  readonly metadata: WindowMetadata;
}

declare global {
  interface Window {
    __SKIFF_INTERNALS__?: SkiffInternals;
  }
}

export class BridgeUnavailable extends Error {
  constructor() {
    super("the skiff page bridge is not present in this page");
    this.name = "BridgeUnavailable";
  }
}

function internals(): SkiffInternals | undefined {
  return typeof window === "undefined" ? undefined : window.__SKIFF_INTERNALS__;
}

/**
 * Sends one command to the shell and returns the promise of its reply. With no
 * options given, the bridge is called with the command and payload alone.
 */
export function invoke<T = unknown>(cmd: string, payload: Record<string, unknown> = {}, options?: unknown): Promise<T> {
  const bridge = internals();
  if (!bridge) return Promise.reject(new BridgeUnavailable());
  const reply = options === undefined ? bridge.invoke(cmd, payload) : bridge.invoke(cmd, payload, options);
  return reply as Promise<T>;
}

/** Label of the window the page runs in, as the shell reports it; undefined without a bridge. */
export function currentWindowLabel(): string | undefined {
  return internals()?.metadata?.currentWindow?.label;
}
