// The messaging client against the local messaging sink, and against a small
// loopback server that records requests exactly as they arrive.
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import type { MessagingConfig, PageSettings } from "../../src/settings/pageSettings";
import { installSettings, stackInfo } from "./stack";

let mc: typeof import("../../src/messaging/messagingClient");

const code = "15243";
const to = "004930555000";
// Written out by hand: compact JSON, keys in the order the service documents.
const expectedBody =
  '{"messaging_product":"whatsapp","recipient_type":"individual","to":"004930555000","type":"template",' +
  '"category":"UTILITY","template":{"name":"crm_authentication","language":{"code":"en_US"},"components":[' +
  '{"type":"body","parameters":[{"type":"text","text":"15243"}]},' +
  '{"type":"button","sub_type":"url","index":0,"parameters":[{"type":"text","text":"15243"}]}]}}';

interface Captured {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  rawHeaderNames: string[];
  body: Buffer;
}

/** A loopback server that keeps every request and answers with the status and body set last. */
async function startCapture() {
  const requests: Captured[] = [];
  const answer = { status: 200, type: "application/json", body: '{"messages":[{"id":"wamid.1"}]}' };
  const server: Server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      requests.push({
        method: req.method ?? "",
        url: req.url ?? "",
        headers: req.headers,
        rawHeaderNames: req.rawHeaders.filter((_, i) => i % 2 === 0).map((n) => n.toLowerCase()),
        body: Buffer.concat(chunks),
      });
      res.writeHead(answer.status, { "Content-Type": answer.type }).end(answer.body);
    });
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address() as AddressInfo;
  return { server, requests, answer, url: `http://127.0.0.1:${port}` };
}

/** A loopback port on which nothing listens. */
async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address() as AddressInfo;
  await new Promise((done) => server.close(done));
  return port;
}

function withMessaging(change: Partial<MessagingConfig>): PageSettings {
  const settings = stackInfo().settings;
  return { ...settings, messaging: { ...settings.messaging, ...change } };
}

/** Everything written to the console while `run` runs, one JSON text per call. */
async function consoleOf<T>(run: () => Promise<T>): Promise<{ value: T; lines: string[] }> {
  const lines: string[] = [];
  const spies = (["log", "info", "warn", "error", "debug"] as const).map((level) =>
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      lines.push(`${level} ${JSON.stringify(args)}`);
    }),
  );
  try {
    return { value: await run(), lines };
  } finally {
    for (const spy of spies) spy.mockRestore();
  }
}

let capture: Awaited<ReturnType<typeof startCapture>>;

beforeAll(async () => {
  installSettings();
  mc = await import("../../src/messaging/messagingClient");
  capture = await startCapture();
});
afterAll(async () => {
  await new Promise((done) => capture.server.close(done));
});
beforeEach(async () => {
  installSettings();
  capture.requests.length = 0;
  Object.assign(capture.answer, { status: 200, type: "application/json", body: '{"messages":[{"id":"wamid.1"}]}' });
  await fetch(`${stackInfo().sinkUrl}/__sink/messages`, { method: "DELETE" });
});
afterEach(() => installSettings());

async function sinkMessages(): Promise<unknown[]> {
  return (await (await fetch(`${stackInfo().sinkUrl}/__sink/messages`)).json()) as unknown[];
}

describe("the request", () => {
  test("one POST to the sender's messages resource: the exact body and the three headers, no credentials", async () => {
    const token = "EAAHeaderTestToken0123456789";
    installSettings(withMessaging({ apiBase: capture.url, phoneNumberId: "123456789012345", accessToken: token }));
    const { value } = await consoleOf(() => mc.sendOtp(to, code));
    expect(value).toBe(true);
    expect(capture.requests).toHaveLength(1);
    const [request] = capture.requests;
    expect(request!.method).toBe("POST");
    expect(request!.url).toBe("/v15.0/123456789012345/messages");
    expect(request!.body.toString("utf8")).toBe(expectedBody);
    expect(request!.headers).toMatchObject({
      "content-type": "application/json",
      authorization: `Bearer ${token}`,
      accept: "application/json, text/plain, */*",
    });
    for (const name of ["content-type", "authorization", "accept"]) {
      expect(request!.rawHeaderNames.filter((n) => n === name)).toHaveLength(1);
    }
    expect(request!.headers.cookie).toBeUndefined();
  });

  test("the sink accepts the message as sent; the recipient is passed on unchanged", async () => {
    const { value } = await consoleOf(() =>
      mc.sendTemplate(to, "crm_authentication", [mc.textParameter(code)], [mc.textParameter(code)]),
    );
    expect(value).toMatchObject({ ok: true, response: { status: 200 } });
    if (!value.ok) return;
    expect(value.response.headers["content-type"]).toMatch(/^application\/json/);
    expect(value.response.body).toMatchObject({ messaging_product: "whatsapp", contacts: [{ input: to }] });
    expect(await sinkMessages()).toEqual([JSON.parse(expectedBody)]);
  });
});

describe("outcomes", () => {
  const sink = () => ({});
  const captureAt = () => ({ apiBase: capture.url });

  test.each([
    {
      name: "accepted by the sink",
      settings: sink,
      answer: undefined,
      expected: { ok: true, response: { status: 200, body: { messages: [{}] } } },
    },
    {
      name: "a 2xx answer that is not JSON keeps its text",
      settings: captureAt,
      answer: { status: 202, type: "text/plain", body: "queued" },
      expected: { ok: true, response: { status: 202, body: "queued" } },
    },
    {
      name: "a refused token",
      settings: () => ({ accessToken: "EAAWrongToken" }),
      answer: undefined,
      expected: { ok: false, response: { status: 401, body: { error: { code: 190 } } } },
    },
    {
      name: "an unknown sender id",
      settings: () => ({ phoneNumberId: "999999999999999" }),
      answer: undefined,
      expected: { ok: false, response: { status: 400, body: { error: { code: 100 } } } },
    },
    {
      name: "a server error with a text body",
      settings: captureAt,
      answer: { status: 503, type: "text/plain", body: "try later" },
      expected: { ok: false, response: { status: 503, body: "try later" } },
    },
  ])("$name", async ({ settings, answer, expected }) => {
    installSettings(withMessaging(settings()));
    if (answer) Object.assign(capture.answer, answer);
    const secrets = [code, stackInfo().settings.messaging.accessToken, "EAAWrongToken"];

    const posted = await consoleOf(() =>
      mc.postTemplateMessage(to, mc.templateObject("crm_authentication", [mc.textParameter(code)], [mc.textParameter(code)])),
    );
    expect(posted.value).toMatchObject(expected);
    expect(posted.lines).toEqual([]);

    const sent = await consoleOf(() => mc.sendOtp(to, code));
    expect(sent.value).toBe(expected.ok);
    expect(sent.lines).toHaveLength(1);
    expect(sent.lines[0]).toContain(`"status":${expected.response.status}`);
    for (const secret of secrets) expect(sent.lines[0]).not.toContain(secret);
  });

  test("no answer (nothing listens on the port): a failure without a response, nothing thrown", async () => {
    installSettings(withMessaging({ apiBase: `http://127.0.0.1:${await closedPort()}` }));
    const posted = await mc.postTemplateMessage(to, mc.templateObject("crm_authentication", [], []));
    expect(posted.ok).toBe(false);
    expect(posted).not.toHaveProperty("response");
    expect(posted).toHaveProperty("error", expect.any(String));

    const sent = await consoleOf(() => mc.sendOtp(to, code));
    expect(sent.value).toBe(false);
    expect(sent.lines).toHaveLength(1);
    expect(sent.lines[0]).toMatch(/^error /);
    for (const secret of [code, stackInfo().settings.messaging.accessToken]) expect(sent.lines[0]).not.toContain(secret);
  });
});
