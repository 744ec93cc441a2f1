// Local messaging sink: answers the messages resource of the messaging API
// (POST /{apiVersion}/{phoneNumberId}/messages) the way the Graph API does,
// keeps what it accepted, and logs each template's code so that a person
// running the app locally can sign in. The access token is never logged.
//
//   POST   /{apiVersion}/{phoneNumberId}/messages
//   GET    /__sink/messages    accepted request bodies, oldest first
//   DELETE /__sink/messages    forget them
//   GET    /                   health

import http from "node:http";
import crypto from "node:crypto";
import { applyCors, answerPreflight, makeOriginCheck } from "./cors.mjs";
import { closeServer, listen, readBody, runIfMain, sendJson } from "./http.mjs";

const BODY_LIMIT = 1024 * 1024;
const MESSAGES_ROUTE = /^\/([^/]+)\/([^/]+)\/messages$/;

function graphError(status, code, message, type = "OAuthException", extra = {}) {
  return {
    status,
    body: {
      error: {
        message,
        type,
        code,
        ...extra,
        fbtrace_id: crypto.randomBytes(12).toString("base64url"),
      },
    },
  };
}

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const isText = (v) => typeof v === "string" && v !== "";

// A value for the log: as it is when it holds only printable ASCII, else as a JSON
// string, so that a line break or an escape sequence cannot forge or garble a line.
function printable(value) {
  const text = String(value);
  return /^[\x20-\x7e]*$/.test(text) ? text : JSON.stringify(text);
}

// Returns the first problem with a template message body, or null.
export function checkTemplateMessage(body) {
  if (!isObject(body)) return "the request body must be a JSON object";
  if (body.messaging_product !== "whatsapp") return 'messaging_product must be "whatsapp"';
  if (body.recipient_type !== undefined && body.recipient_type !== "individual") {
    return 'recipient_type must be "individual"';
  }
  if (!isText(body.to)) return "to is required";
  if (!/\d/.test(body.to) || /[^0-9+\-\s().]/.test(body.to)) return "to must be a phone number";
  if (body.type !== "template") return 'type must be "template"';
  const t = body.template;
  if (!isObject(t)) return "template is required";
  if (!isText(t.name)) return "template.name is required";
  if (!isObject(t.language) || !isText(t.language.code)) return "template.language.code is required";
  if (t.components !== undefined) {
    if (!Array.isArray(t.components)) return "template.components must be a list";
    for (const [i, c] of t.components.entries()) {
      const at = `template.components[${i}]`;
      if (!isObject(c)) return `${at} must be an object`;
      if (!["header", "body", "button"].includes(c.type)) return `${at}.type must be header, body or button`;
      if (c.type === "button") {
        if (!["url", "quick_reply", "copy_code"].includes(c.sub_type)) return `${at}.sub_type is invalid`;
        if (!Number.isInteger(Number(c.index)) || String(c.index).trim() === "") return `${at}.index is required`;
      }
      if (c.parameters !== undefined) {
        if (!Array.isArray(c.parameters)) return `${at}.parameters must be a list`;
        for (const [j, p] of c.parameters.entries()) {
          if (!isObject(p) || p.type !== "text" || typeof p.text !== "string") {
            return `${at}.parameters[${j}] must be a text parameter`;
          }
        }
      }
    }
  }
  return null;
}

// The code a template message carries: the first text parameter of its body.
function codeOf(body) {
  const comp = (body.template.components ?? []).find((c) => c.type === "body");
  return comp?.parameters?.[0]?.text;
}

function sameSecret(a, b) {
  const x = crypto.createHash("sha256").update(a).digest();
  const y = crypto.createHash("sha256").update(b).digest();
  return crypto.timingSafeEqual(x, y);
}

// The Graph API's refusal of a message request addressed to another version or sender,
// or made without the sink's access token; null for a request the sink takes.
function refuseCaller(req, version, senderId, { apiVersion, accessToken, phoneNumberId }) {
  if (version !== apiVersion) {
    return graphError(400, 2500, `Unknown path components: /${version}/${senderId}/messages`);
  }
  const auth = req.headers.authorization ?? "";
  const m = /^Bearer (.+)$/.exec(auth);
  if (!m)
    return graphError(401, 190, "An active access token must be used to query information about the current user.");
  if (!sameSecret(m[1], accessToken)) {
    return graphError(401, 190, "Invalid OAuth access token - Cannot parse access token", "OAuthException", {
      error_subcode: 463,
    });
  }
  if (senderId !== phoneNumberId) {
    return graphError(
      400,
      100,
      `Unsupported post request. Object with ID '${senderId}' does not exist, cannot be loaded due to missing permissions, or does not support this operation.`,
      "GraphMethodException",
      { error_subcode: 33 },
    );
  }
  return null;
}

// The template message in the request body as { message }, or the Graph API's error
// for a body that is not one as { error }.
async function readTemplateMessage(req) {
  let body;
  try {
    body = JSON.parse(await readBody(req, BODY_LIMIT));
  } catch (e) {
    if (e.tooLarge) return { error: graphError(400, 100, "(#100) The request body is too large") };
    return { error: graphError(400, 100, "(#100) The request body is not valid JSON") };
  }
  const problem = checkTemplateMessage(body);
  if (problem) return { error: graphError(400, 100, `(#100) Invalid parameter: ${problem}`) };
  return { message: body };
}

// The Graph API's answer to an accepted message.
function accepted(message) {
  const waId = message.to.replace(/\D/g, "");
  const id = `wamid.${crypto.randomBytes(30).toString("base64")}`;
  return {
    status: 200,
    body: { messaging_product: "whatsapp", contacts: [{ input: message.to, wa_id: waId }], messages: [{ id }] },
  };
}

export function createSink({ accessToken, phoneNumberId, apiVersion = "v15.0", origins = [], log = () => {} }) {
  if (!isText(accessToken) || !isText(phoneNumberId))
    throw new Error("the sink needs an access token and a phone-number id");
  const isAllowed = makeOriginCheck(origins);
  const received = [];

  async function postMessage(req, version, senderId) {
    const refused = refuseCaller(req, version, senderId, { apiVersion, accessToken, phoneNumberId });
    if (refused) return refused;
    const { message, error } = await readTemplateMessage(req);
    if (error) return error;
    received.push(message);
    log(
      `message ${JSON.stringify(message.template.name)} to ${printable(message.to)}: code ${printable(codeOf(message) ?? "(none)")}`,
    );
    return accepted(message);
  }

  // The answer to a request from an admitted origin, as { status, body }.
  async function route(req) {
    const { pathname } = new URL(req.url, "http://localhost");
    if (pathname === "/" && req.method === "GET") return { status: 200, body: { status: "ok" } };
    if (pathname === "/__sink/messages") {
      if (req.method === "GET") return { status: 200, body: received };
      if (req.method === "DELETE") {
        received.length = 0;
        return { status: 200, body: { success: true } };
      }
    }
    const m = MESSAGES_ROUTE.exec(pathname);
    if (m && req.method === "POST") return postMessage(req, decodeURIComponent(m[1]), decodeURIComponent(m[2]));
    return graphError(400, 2500, `Unknown path components: ${pathname}`);
  }

  const handler = async (req, res) => {
    try {
      if (req.method === "OPTIONS") {
        answerPreflight(req, res, isAllowed, "GET, POST, DELETE, OPTIONS");
        return;
      }
      const out = applyCors(req, res, isAllowed)
        ? await route(req)
        : graphError(403, 10, "origin not allowed", "OAuthException");
      sendJson(res, out.status, out.body);
    } catch (err) {
      const e = graphError(500, 1, `An unknown error occurred: ${err.message}`, "OAuthException");
      sendJson(res, e.status, e.body);
    }
  };
  return { handler, received };
}

// Starts the sink on host:port (port 0 picks a free one).
export async function startSink({ host = "127.0.0.1", port = 0, ...options }) {
  const sink = createSink(options);
  const server = http.createServer(sink.handler);
  const actualPort = await listen(server, host, port);
  return {
    server,
    received: sink.received,
    host,
    port: actualPort,
    url: `http://${host}:${actualPort}`,
    close: () => closeServer(server),
  };
}

await runIfMain(import.meta.url, async (opt) => {
  const accessToken = process.env.SINK_ACCESS_TOKEN;
  if (!accessToken) {
    process.stderr.write("set SINK_ACCESS_TOKEN to the token the sink should accept\n");
    process.exit(2);
  }
  const running = await startSink({
    port: Number(opt("--port") ?? 0),
    phoneNumberId: opt("--phone-number-id") ?? "100000000000001",
    accessToken,
    log: (line) => process.stderr.write(`[sink] ${line}\n`),
  });
  process.stdout.write(`messaging sink listening on ${running.url}\n`);
  return running;
});
