import { describe, expect, test } from "vitest";
import { PageSettingsMissing } from "../settings/pageSettings";
import { ensureCloudClient, parseEmulatorHost } from "./cloudClient";

describe("parseEmulatorHost", () => {
  test.each([
    ["127.0.0.1:8080", { host: "127.0.0.1", port: 8080 }],
    ["localhost:9", { host: "localhost", port: 9 }],
    ["[::1]:8080", { host: "::1", port: 8080 }],
  ])("%s", (value, expected) => {
    expect(parseEmulatorHost(value)).toEqual(expected);
  });

  test.each(["127.0.0.1", ":8080", "127.0.0.1:", "127.0.0.1:http", "127.0.0.1:70000"])("rejects %j", (value) => {
    expect(() => parseEmulatorHost(value)).toThrow("host:port");
  });
});

describe("ensureCloudClient", () => {
  test("needs the page settings, then makes one client per page load", () => {
    expect(() => ensureCloudClient()).toThrow(PageSettingsMissing);
    Object.defineProperty(window, "__ORVANE_SETTINGS__", {
      configurable: true,
      value: Object.freeze({
        cloud: {
          apiKey: "k",
          authDomain: "d",
          projectId: "orvane-test",
          storageBucket: "b",
          messagingSenderId: "1",
          appId: "1:1:web:1",
          measurementId: "G-1",
          emulatorHost: "127.0.0.1:9",
        },
        rootDocumentId: "r",
        messaging: { apiBase: "", apiVersion: "", phoneNumberId: "", accessToken: "" },
        blob: { accountName: "", containerName: "", sasToken: "" },
      }),
    });
    const first = ensureCloudClient();
    expect(first.app.options.projectId).toBe("orvane-test");
    expect(ensureCloudClient()).toBe(first);
  });
});
