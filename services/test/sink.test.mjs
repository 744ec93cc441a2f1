// The messaging sink's answers, as the page's messaging client meets them.
import { describe, it, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { startSink } from "../sink.mjs";

const TOKEN = "TestAccessToken0123456789";
const PHONE_ID = "123456789012345";
const PAGE = "orvane://localhost";

// The body the page sends for a sign-in code, keys in the page's order.
function otpMessage(to, code) {
  return {
    messaging_product: "whatsapp",
    recipient_type: "individual",
    to,
    type: "template",
    category: "UTILITY",
    template: {
      name: "crm_authentication",
      language: { code: "en_US" },
      components: [
        { type: "body", parameters: [{ type: "text", text: code }] },
        { type: "button", sub_type: "url", index: 0, parameters: [{ type: "text", text: code }] },
      ],
    },
  };
}

describe("messaging sink", () => {
  let sink;
  const logs = [];
  const post = (body, { token = TOKEN, path = `/v15.0/${PHONE_ID}/messages`, headers = {} } = {}) =>
    fetch(`${sink.url}${path}`, {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        Accept: "application/json, text/plain, */*",
        ...(token === null ? {} : { Authorization: `Bearer ${token}` }),
        origin: PAGE,
        ...headers,
      },
      body: typeof body === "string" ? body : JSON.stringify(body),
    });
  const received = async () => (await fetch(`${sink.url}/__sink/messages`)).json();

  before(async () => {
    sink = await startSink({ accessToken: TOKEN, phoneNumberId: PHONE_ID, log: (l) => logs.push(l) });
  });
  after(() => sink.close());
  beforeEach(async () => {
    logs.length = 0;
    await fetch(`${sink.url}/__sink/messages`, { method: "DELETE" });
  });

  it("accepts the sign-in message, answers like the Graph API and logs the code, not the token", async () => {
    const body = otpMessage("0171 555-0100", "482913");
    const res = await post(body);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get("access-control-allow-origin"), PAGE);
    const json = await res.json();
    assert.equal(json.messaging_product, "whatsapp");
    assert.deepEqual(json.contacts, [{ input: "0171 555-0100", wa_id: "01715550100" }]);
    assert.equal(json.messages.length, 1);
    assert.match(json.messages[0].id, /^wamid\.[A-Za-z0-9+/=]+$/);
    assert.deepEqual(await received(), [body]);
    assert.equal(logs.length, 1);
    assert.match(logs[0], /482913/);
    assert.ok(!logs.join("\n").includes(TOKEN));
  });

  const tokenCases = [
    ["a wrong token", { token: "wrong" }],
    ["no Authorization header", { token: null }],
    ["a token without the Bearer word", { token: null, headers: { Authorization: TOKEN } }],
    ["the right token with a suffix", { token: `${TOKEN}x` }],
  ];
  for (const [title, opts] of tokenCases) {
    it(`refuses ${title} with a Graph-style 401`, async () => {
      const res = await post(otpMessage("5550100", "111111"), opts);
      assert.equal(res.status, 401);
      assert.equal(res.headers.get("access-control-allow-origin"), PAGE);
      const { error } = await res.json();
      assert.equal(error.type, "OAuthException");
      assert.equal(error.code, 190);
      assert.equal(typeof error.message, "string");
      assert.equal(typeof error.fbtrace_id, "string");
      assert.deepEqual(await received(), []);
      assert.deepEqual(logs, []);
    });
  }

  const good = otpMessage("5550100", "222222");
  const without = (key) => {
    const b = structuredClone(good);
    delete b[key];
    return b;
  };
  const withTemplate = (change) => {
    const b = structuredClone(good);
    change(b.template);
    return b;
  };
  const shapeCases = [
    ["body that is not JSON", '{"messaging_product":'],
    ["a JSON list", [good]],
    ["another messaging product", { ...good, messaging_product: "sms" }],
    ["no recipient", without("to")],
    ["a recipient that is no phone number", { ...good, to: "alice" }],
    ["type text", { ...good, type: "text" }],
    ["no template", without("template")],
    [
      "a template without name",
      withTemplate((t) => {
        delete t.name;
      }),
    ],
    [
      "a template without language code",
      withTemplate((t) => {
        t.language = {};
      }),
    ],
    [
      "components that are no list",
      withTemplate((t) => {
        t.components = {};
      }),
    ],
    [
      "a component of unknown type",
      withTemplate((t) => {
        t.components[0].type = "bodyy";
      }),
    ],
    [
      "a button without sub_type",
      withTemplate((t) => {
        delete t.components[1].sub_type;
      }),
    ],
    [
      "a parameter that is not text",
      withTemplate((t) => {
        t.components[0].parameters[0] = { type: "text", text: 5 };
      }),
    ],
  ];
  for (const [title, body] of shapeCases) {
    it(`refuses ${title} with a Graph-style 400`, async () => {
      const res = await post(body);
      assert.equal(res.status, 400);
      const { error } = await res.json();
      assert.equal(error.code, 100);
      assert.equal(error.type, "OAuthException");
      assert.deepEqual(await received(), []);
    });
  }

  it("refuses another sender id and another API version", async () => {
    const wrongSender = await post(good, { path: "/v15.0/999/messages" });
    assert.equal(wrongSender.status, 400);
    assert.equal((await wrongSender.json()).error.type, "GraphMethodException");
    const wrongVersion = await post(good, { path: `/v99.0/${PHONE_ID}/messages` });
    assert.equal(wrongVersion.status, 400);
    assert.deepEqual(await received(), []);
  });

  it("answers the page's preflight and refuses foreign origins", async () => {
    const preflight = (origin) =>
      fetch(`${sink.url}/v15.0/${PHONE_ID}/messages`, {
        method: "OPTIONS",
        headers: {
          origin,
          "access-control-request-method": "POST",
          "access-control-request-headers": "authorization,content-type",
        },
      });
    const ok = await preflight(PAGE);
    assert.equal(ok.status, 204);
    assert.equal(ok.headers.get("access-control-allow-origin"), PAGE);
    assert.equal(ok.headers.get("access-control-allow-headers"), "authorization,content-type");
    assert.match(ok.headers.get("access-control-allow-methods"), /POST/);
    const foreign = await preflight("https://example.com");
    assert.equal(foreign.status, 403);
    assert.equal(foreign.headers.get("access-control-allow-origin"), null);
    const sent = await post(good, { headers: { origin: "https://example.com" } });
    assert.equal(sent.status, 403);
    assert.deepEqual(await received(), []);
  });

  it("logs a recipient or code holding control characters escaped, one line per message", async () => {
    const before = logs.length;
    const res = await post(otpMessage("555\r\n0100", "1\n[sink] forged\u001b[2J"));
    assert.equal(res.status, 200);
    const lines = logs.slice(before);
    assert.equal(lines.length, 1);
    // eslint-disable-next-line no-control-regex -- a control character in the log line is the fault looked for
    assert.ok(!/[\u0000-\u001f]/.test(lines[0]), lines[0]);
    assert.ok(lines[0].endsWith('to "555\\r\\n0100": code "1\\n[sink] forged\\u001b[2J"'), lines[0]);
  });

  it("keeps messages in order until cleared", async () => {
    await post(otpMessage("5550101", "1"));
    await post(otpMessage("5550102", "2"));
    assert.deepEqual(
      (await received()).map((m) => m.to),
      ["5550101", "5550102"],
    );
    const cleared = await fetch(`${sink.url}/__sink/messages`, { method: "DELETE" });
    assert.equal(cleared.status, 200);
    assert.deepEqual(await received(), []);
  });
});
