// The document store over HTTP: each request routed to the store's call, every
// failure answered as the store's JSON error.

import { applyCors, answerPreflight, makeOriginCheck } from "../cors.mjs";
import { readBody, sendJson } from "../http.mjs";
import { StoreError, invalid, isObject, unsupported } from "./errors.mjs";
import { splitName } from "./names.mjs";

const BODY_LIMIT = 16 * 1024 * 1024;
const ROUTE = /^\/v1\/projects\/([^/]+)\/databases\/([^/]+)\/documents(\/.*)?$/;
const WIPE_ROUTE = /^\/emulator\/v1\/projects\/([^/]+)\/databases\/([^/]+)\/documents$/;

const database = (project, name) => `projects/${decodeURIComponent(project)}/databases/${decodeURIComponent(name)}`;

function sendError(res, err) {
  sendJson(res, err.httpStatus, { error: { code: err.httpStatus, message: err.message, status: err.status } });
}

// The request's body: a JSON object (an empty body counts as `{}`).
async function readJsonObject(req) {
  let text;
  try {
    text = await readBody(req, BODY_LIMIT);
  } catch (e) {
    if (e.tooLarge) throw invalid("request body too large");
    throw e;
  }
  let body;
  try {
    body = JSON.parse(text || "{}");
  } catch {
    throw invalid("request body is not JSON");
  }
  if (!isObject(body)) throw invalid("request body must be a JSON object");
  return body;
}

// Answers `POST .../documents[/{doc path}]:{rpc}`.
async function answerCall(store, req, res, pathname) {
  const colon = pathname.lastIndexOf(":");
  const route = colon > 0 ? ROUTE.exec(pathname.slice(0, colon)) : null;
  if (!route) throw unsupported(`${req.method} ${pathname}`);
  if (req.method !== "POST") throw unsupported(`method ${req.method}`);
  const rpc = pathname.slice(colon + 1);
  const db = database(route[1], route[2]);
  const parent = route[3] ? route[3].slice(1).split("/").map(decodeURIComponent) : [];
  const body = await readJsonObject(req);

  if (rpc === "commit" || rpc === "batchGet") {
    if (parent.length) throw invalid(`${rpc} is addressed to the database, not a document`);
    sendJson(res, 200, rpc === "commit" ? store.commit(db, body) : store.batchGet(db, body));
    return;
  }
  if (rpc === "runQuery") {
    if (parent.length) splitName(`${db}/documents/${parent.join("/")}`, db);
    sendJson(res, 200, store.runQuery(db, parent, body));
    return;
  }
  throw unsupported(`method :${rpc}`);
}

export function createHandler(store, { origins = [] } = {}) {
  const isAllowed = makeOriginCheck(origins);
  return async (req, res) => {
    try {
      if (req.method === "OPTIONS") {
        answerPreflight(req, res, isAllowed, "POST, OPTIONS");
        return;
      }
      if (!applyCors(req, res, isAllowed)) {
        throw new StoreError(403, "PERMISSION_DENIED", "origin not allowed");
      }
      const { pathname } = new URL(req.url, "http://localhost");
      if (req.method === "GET" && pathname === "/") {
        sendJson(res, 200, { status: "ok" });
        return;
      }
      const wipe = WIPE_ROUTE.exec(pathname);
      if (wipe && req.method === "DELETE") {
        store.wipe(database(wipe[1], wipe[2]));
        sendJson(res, 200, {});
        return;
      }
      await answerCall(store, req, res, pathname);
    } catch (err) {
      if (err instanceof StoreError) sendError(res, err);
      else sendError(res, new StoreError(500, "INTERNAL", `internal error: ${err.message}`));
    }
  };
}
