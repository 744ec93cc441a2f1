import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { blobLink, downloadLink } from "./blobLinks";

describe("links", () => {
  const settings = (blob: object) =>
    Object.defineProperty(window, "__ORVANE_SETTINGS__", { configurable: true, value: { blob } });
  beforeEach(() => settings({ accountName: "acct", containerName: "storage", sasToken: "sv=2025-07-05&sig=NEW" }));
  afterEach(() => settings({}));

  const cloud = "https://acct.blob.core.windows.net";
  const local = "http://127.0.0.1:10000/devstoreaccount1";
  test.each([
    // Links under the container: the old token, or none, gives way to the current one.
    [cloud, `${cloud}/storage/u1/a.pdf?sv=old&sig=OLD`, `${cloud}/storage/u1/a.pdf?sv=2025-07-05&sig=NEW`],
    [cloud, `${cloud}/storage/u1/a.pdf`, `${cloud}/storage/u1/a.pdf?sv=2025-07-05&sig=NEW`],
    [cloud, `${cloud}/storage/u1/a?b?c`, `${cloud}/storage/u1/a?sv=2025-07-05&sig=NEW`],
    [
      cloud,
      "HTTPS://ACCT.blob.core.windows.net:443/storage/u1/a",
      "HTTPS://ACCT.blob.core.windows.net:443/storage/u1/a?sv=2025-07-05&sig=NEW",
    ],
    [local, `${local}/storage/u1/a.pdf?sv=old`, `${local}/storage/u1/a.pdf?sv=2025-07-05&sig=NEW`],
    [cloud, "", ""],
    // Every other link gets no address: the token never leaves for another place.
    [cloud, "https://x/a?b?c", ""],
    [cloud, "https://evil.example/storage/u1/a.pdf", ""],
    [cloud, "https://acct.blob.core.windows.net.evil.example/storage/u1/a.pdf", ""],
    [cloud, "https://acct.blob.core.windows.net@evil.example/storage/u1/a.pdf", ""],
    [cloud, "https://me@acct.blob.core.windows.net/storage/u1/a.pdf", ""],
    [cloud, "http://acct.blob.core.windows.net/storage/u1/a.pdf", ""],
    [cloud, "https://acct.blob.core.windows.net:8443/storage/u1/a.pdf", ""],
    [cloud, `${cloud}/other/u1/a.pdf`, ""],
    [cloud, `${cloud}/storage-2/u1/a.pdf`, ""],
    [cloud, `${cloud}/storage/../other/a.pdf`, ""],
    [cloud, `${cloud}/storage/%2e%2e/other/a.pdf`, ""],
    [cloud, `${cloud}/storage`, ""],
    [cloud, `${cloud}/storage/`, ""],
    [cloud, "/storage/u1/a.pdf", ""],
    [cloud, "storage/u1/a.pdf", ""],
    [cloud, "javascript:alert(1)//acct.blob.core.windows.net/storage/a", ""],
    [cloud, "orvane://localhost/storage/u1/a.pdf", ""],
    [cloud, "https://", ""],
    // The local service names its account in the path: another account is another place.
    [local, "http://127.0.0.1:10000/storage/u1/a.pdf", ""],
    [local, "http://127.0.0.1:10000/otheraccount/storage/u1/a.pdf", ""],
    [local, "http://127.0.0.1:10001/devstoreaccount1/storage/u1/a.pdf", ""],
    [local, "http://localhost:10000/devstoreaccount1/storage/u1/a.pdf", ""],
  ])("downloadLink with endpoint %s: %j", (endpoint, link, address) => {
    if (endpoint === local)
      settings({
        accountName: "devstoreaccount1",
        containerName: "storage",
        sasToken: "sv=2025-07-05&sig=NEW",
        endpoint,
      });
    expect(downloadLink(link)).toBe(address);
  });

  test("blobLink joins endpoint, container and name unchanged, without the token", () => {
    expect(blobLink("u1/docs/my file#1.pdf")).toBe("https://acct.blob.core.windows.net/storage/u1/docs/my file#1.pdf");
    settings({
      accountName: "acct",
      containerName: "storage",
      sasToken: "s",
      endpoint: "http://127.0.0.1:1/devstoreaccount1",
    });
    expect(blobLink("u1/a")).toBe("http://127.0.0.1:1/devstoreaccount1/storage/u1/a");
  });
});
