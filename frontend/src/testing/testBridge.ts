// A recording stand-in for the shell's page bridge, for component tests.
import { vi } from "vitest";
import type { SkiffInternals } from "../bridge/skiffBridge";

export function installBridge(label = "main", reply: () => Promise<unknown> = () => Promise.resolve(null)) {
  const invoke = vi.fn<SkiffInternals["invoke"]>(() => reply());
  window.__SKIFF_INTERNALS__ = { invoke, metadata: { currentWindow: { label }, currentWebview: { label } } };
  return invoke;
}

/** The shell's answer to a refused command: a rejection with its error text, a string. */
export function refusal(text: string): Promise<never> {
  // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the shell's bridge rejects with text, not an Error
  return Promise.reject(text);
}

export function removeBridge(): void {
  delete window.__SKIFF_INTERNALS__;
}
