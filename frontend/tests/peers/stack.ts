// What the tests against the real peers get of the local service stack (started once by
// globalSetup.ts): the settings the page receives and the services' addresses.
import { inject } from "vitest";
import type { PageSettings } from "../../src/settings/pageSettings";

export interface StackInfo {
  settings: PageSettings;
  docstoreUrl: string;
  sinkUrl: string;
  /** Azurite's path-style endpoint of the development account. */
  blobEndpoint: string;
}

declare module "vitest" {
  export interface ProvidedContext {
    stack: StackInfo;
  }
}

export function stackInfo(): StackInfo {
  return inject("stack");
}

/** Gives this test file's page the settings, as the shell does at document start. */
export function installSettings(settings: PageSettings = stackInfo().settings): void {
  Object.defineProperty(window, "__ORVANE_SETTINGS__", { configurable: true, value: Object.freeze(settings) });
}

/** Removes every document of the emulator's database. */
export async function wipeDocuments(): Promise<void> {
  const { docstoreUrl, settings } = stackInfo();
  const res = await fetch(
    `${docstoreUrl}/emulator/v1/projects/${settings.cloud.projectId}/databases/(default)/documents`,
    { method: "DELETE" },
  );
  if (!res.ok) throw new Error(`wipe failed: ${res.status}`);
}

/** Signs `user` in the way the page keeps it: JSON in local storage. */
export function storeSessionUser(user: { id: string } & Record<string, unknown>): void {
  localStorage.setItem("orvane.softuser", JSON.stringify(user));
}
