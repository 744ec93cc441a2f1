// Azurite as the stack prepares it, met with the uploader's own requests.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import { SERVICE_VERSION, UPLOADER_HEADERS, checkSas, mintContainerSas, startBlob } from "../blob.mjs";
import { DEFAULTS_FILE } from "../settings.mjs";

const PAGE = "orvane://localhost";

describe("blob service", () => {
  let blob;
  const logs = [];
  const address = (name, token = blob.sasToken, extra = "") => `${blob.endpoint}/storage/${name}?${token}${extra}`;
  const common = () => ({
    "x-ms-version": SERVICE_VERSION,
    "x-ms-client-request-id": crypto.randomUUID(),
    accept: "application/xml",
  });
  const putBlob = (name, body, contentType, token) =>
    fetch(address(name, token), {
      method: "PUT",
      headers: {
        ...common(),
        "x-ms-blob-type": "BlockBlob",
        "x-ms-blob-content-type": contentType,
        "content-type": "application/octet-stream",
      },
      body,
    });

  before(async () => {
    blob = await startBlob({ log: (l) => logs.push(l) });
  });
  after(() => blob.close());

  it("mints a container token for read, create and write at version 2025-07-05", () => {
    const params = new URLSearchParams(blob.sasToken);
    assert.equal(params.get("sv"), "2025-07-05");
    assert.equal(params.get("sr"), "c");
    assert.equal(params.get("sp"), "rcw");
    assert.ok(params.get("sig"));
    assert.ok(!blob.sasToken.startsWith("?"));
  });

  it("takes a Put Blob with the token and serves it back", async () => {
    const res = await putBlob("u1/hello.txt", "hello", "text/plain");
    assert.equal(res.status, 201);
    const got = await fetch(address("u1/hello.txt"));
    assert.equal(got.status, 200);
    assert.equal(got.headers.get("content-type"), "text/plain");
    assert.equal(await got.text(), "hello");
  });

  it("takes Put Block and Put Block List", async () => {
    const prefix = crypto.randomUUID();
    const ids = [0, 1].map((i) => Buffer.from(`${prefix}${String(i).padStart(12, "0")}`).toString("base64"));
    for (const [i, part] of ["first-", "second"].entries()) {
      const res = await fetch(
        address("u1/big.bin", blob.sasToken, `&comp=block&blockid=${encodeURIComponent(ids[i])}`),
        {
          method: "PUT",
          headers: { ...common(), "content-type": "application/octet-stream" },
          body: part,
        },
      );
      assert.equal(res.status, 201);
    }
    const list = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><BlockList>${ids.map((id) => `<Latest>${id}</Latest>`).join("")}</BlockList>`;
    const res = await fetch(address("u1/big.bin", blob.sasToken, "&comp=blocklist"), {
      method: "PUT",
      headers: { ...common(), "x-ms-blob-content-type": "", "content-type": "application/xml" },
      body: list,
    });
    assert.equal(res.status, 201);
    assert.equal(await (await fetch(address("u1/big.bin"))).text(), "first-second");
  });

  it("refuses a tampered or expired token", async () => {
    const tampered = blob.sasToken.replace(/sig=[^&]+/, "sig=AAAA");
    assert.equal((await putBlob("u1/x.txt", "x", "text/plain", tampered)).status, 403);
    const expired = mintContainerSas({
      startsOn: new Date(Date.now() - 7200_000),
      expiresOn: new Date(Date.now() - 3600_000),
    });
    assert.equal((await putBlob("u1/x.txt", "x", "text/plain", expired)).status, 403);
    assert.equal((await fetch(address("u1/x.txt"))).status, 404);
  });

  const preflight = (origin, headers) =>
    fetch(address("u1/pre.txt"), {
      method: "OPTIONS",
      headers: { origin, "access-control-request-method": "PUT", "access-control-request-headers": headers.join(",") },
    });
  const corsCases = [
    ["the page origin with the uploader's headers", PAGE, UPLOADER_HEADERS, 200],
    ["a loopback dev-server origin", "http://127.0.0.1:5173", UPLOADER_HEADERS, 200],
    ["the page origin with a header the uploader does not send", PAGE, [...UPLOADER_HEADERS, "x-ms-useragent"], 403],
    ["a foreign origin", "https://example.com", UPLOADER_HEADERS, 403],
  ];
  for (const [title, origin, headers, status] of corsCases) {
    it(`preflight: ${title} -> ${status}`, async () => {
      const res = await preflight(origin, headers);
      assert.equal(res.status, status);
      assert.equal(res.headers.get("access-control-allow-origin"), status === 200 ? origin : null);
    });
  }

  it("allows the page to read the answer of an actual request", async () => {
    const res = await fetch(address("u1/hello.txt"), { headers: { origin: PAGE } });
    assert.equal(res.status, 200);
    assert.equal(res.headers.get("access-control-allow-origin"), PAGE);
  });

  it("accepts the token of defaults.json, which is signed with the development key", async () => {
    const defaults = JSON.parse(fs.readFileSync(DEFAULTS_FILE, "utf8"));
    await checkSas(blob.endpoint, defaults.blob.sasToken);
  });

  it("logs no token", () => {
    assert.ok(logs.some((l) => /listens on/.test(l)));
    assert.ok(!logs.join("\n").includes("sig="));
  });
});
