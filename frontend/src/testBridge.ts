// A recording stand-in for the shell's page bridge, for component tests.
import { vi } from "vitest";
import type { SkiffInternals } from "./bridge/skiffBridge";

export function installBridge(label = "main", reply: () => Promise<unknown> = () => Promise.resolve(null)) {
  const invoke = vi.fn<SkiffInternals["invoke"]>((..._args) => reply());
  window.__SKIFF_INTERNALS__ = { invoke, metadata: { currentWindow: { label }, currentWebview: { label } } };
  return invoke;
}

export function removeBridge(): void {
  delete window.__SKIFF_INTERNALS__;
}
