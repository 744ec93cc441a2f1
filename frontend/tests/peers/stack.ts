// What the tests against the real peers get of the local service stack (started once by
// globalSetup.ts): the settings the page receives and the services' addresses.
import { inject } from "vitest";
import type { PageSettings } from "../../src/settings/pageSettings";
// @ts-expect-error -- plain JavaScript module of the local stack, without types
import { mintContainerSas as mintUntypedSas } from "../../../services/blob.mjs";

const mintContainerSas = mintUntypedSas as (options: {
  startsOn: Date;
  expiresOn: Date;
  permissions?: string;
}) => string;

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

/** Removes every blob whose name begins with `prefix` from the container. */
export async function wipeBlobs(prefix: string): Promise<void> {
  const { blobEndpoint, settings } = stackInfo();
  const now = Date.now();
  const token = mintContainerSas({
    startsOn: new Date(now - 60_000),
    expiresOn: new Date(now + 600_000),
    permissions: "ld",
  });
  const container = `${blobEndpoint}/${settings.blob.containerName}`;
  const headers = { "x-ms-version": "2025-07-05" };
  const listing = await fetch(
    `${container}?restype=container&comp=list&prefix=${encodeURIComponent(prefix)}&${token}`,
    { headers },
  );
  if (!listing.ok) throw new Error(`listing blobs failed: ${listing.status}`);
  const names = [...(await listing.text()).matchAll(/<Name>([^<]*)<\/Name>/g)].map((m) => m[1]!);
  for (const name of names) {
    const res = await fetch(`${container}/${name.split("/").map(encodeURIComponent).join("/")}?${token}`, {
      method: "DELETE",
      headers,
    });
    if (!res.ok && res.status !== 404) throw new Error(`removing a blob failed: ${res.status}`);
    await res.arrayBuffer();
  }
}

/** Signs `user` in the way the page keeps it: JSON in local storage. */
export function storeSessionUser(user: { id: string } & Record<string, unknown>): void {
  localStorage.setItem("orvane.softuser", JSON.stringify(user));
}
