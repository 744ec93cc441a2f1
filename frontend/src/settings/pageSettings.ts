// Service settings handed to the page at document start.
//
// The shell (or, during development, the dev server) defines a frozen global
// `window.__ORVANE_SETTINGS__` before any script of the page runs. The page
// only ever reads it: settings are never printed, stored in local storage or
// written into a record, because several of them are secrets (the cloud API
// key, the messaging access token and the blob container token).

/** Client configuration of the cloud project, in the client's own field order. */
export interface CloudConfig {
  apiKey: string;
  authDomain: string;
  projectId: string;
  storageBucket: string;
  messagingSenderId: string;
  appId: string;
  measurementId: string;
}

/** The cloud settings as delivered: the client configuration and, for a local stack, the emulator address. */
export interface CloudSettings extends CloudConfig {
  /** "host:port" of a local document-store emulator; absent in production. */
  emulatorHost?: string;
}

export interface MessagingConfig {
  apiBase: string;
  apiVersion: string;
  phoneNumberId: string;
  accessToken: string;
}

export interface BlobConfig {
  accountName: string;
  containerName: string;
  sasToken: string;
  /** Replaces "https://<accountName>.blob.core.windows.net" when present (local stack). */
  endpoint?: string;
}

export interface PageSettings {
  cloud: CloudSettings;
  rootDocumentId: string;
  messaging: MessagingConfig;
  blob: BlobConfig;
}

declare global {
  interface Window {
    readonly __ORVANE_SETTINGS__?: PageSettings;
  }
}

export class PageSettingsMissing extends Error {
  constructor() {
    super("page settings are missing: window.__ORVANE_SETTINGS__ was not provided");
    this.name = "PageSettingsMissing";
  }
}

/** The settings object of this page load. Throws `PageSettingsMissing` when none was provided. */
export function pageSettings(): PageSettings {
  const settings = typeof window === "undefined" ? undefined : window.__ORVANE_SETTINGS__;
  if (settings === null || typeof settings !== "object") {
    throw new PageSettingsMissing();
  }
  return settings;
}

/** The seven client-configuration fields, without the emulator address. */
export function cloudConfig(): CloudConfig {
  const c = pageSettings().cloud;
  return {
    apiKey: c.apiKey,
    authDomain: c.authDomain,
    projectId: c.projectId,
    storageBucket: c.storageBucket,
    messagingSenderId: c.messagingSenderId,
    appId: c.appId,
    measurementId: c.measurementId,
  };
}

/** "host:port" of the document-store emulator, or undefined when the real service is used. */
export function cloudEmulatorHost(): string | undefined {
  const host = pageSettings().cloud.emulatorHost;
  return host === undefined || host === "" ? undefined : host;
}

export function rootDocumentId(): string {
  return pageSettings().rootDocumentId;
}

export function messagingConfig(): MessagingConfig {
  return pageSettings().messaging;
}

export function blobConfig(): BlobConfig {
  return pageSettings().blob;
}
