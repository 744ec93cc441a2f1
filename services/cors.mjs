// Origin checks shared by the local services.
//
// The app's page runs on "orvane://localhost". Pages served over plain http
// from 127.0.0.1 or localhost, on any port (the front-end dev server, browser
// tests), are admitted as well. Every other origin is refused, so that a web page the user happens to
// visit cannot drive the local services through the browser.

export const PAGE_ORIGIN = "orvane://localhost";

const LOOPBACK_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?$/i;

export function makeOriginCheck(extraOrigins = []) {
  const exact = new Set([PAGE_ORIGIN, ...extraOrigins].map((o) => o.toLowerCase()));
  return (origin) => exact.has(origin.toLowerCase()) || LOOPBACK_ORIGIN.test(origin);
}

// Adds the allow-origin headers for an admitted origin. Returns false when
// the request carries an origin that is not admitted.
export function applyCors(req, res, isAllowed) {
  const origin = req.headers.origin;
  res.setHeader("Vary", "Origin");
  if (origin === undefined) return true;
  if (!isAllowed(origin)) return false;
  res.setHeader("Access-Control-Allow-Origin", origin);
  return true;
}

// Answers a CORS preflight: 204 with the methods and the requested headers
// echoed, or 403 for an origin that is not admitted.
export function answerPreflight(req, res, isAllowed, methods) {
  if (!applyCors(req, res, isAllowed)) {
    res.writeHead(403, { "Content-Type": "text/plain" });
    res.end("origin not allowed");
    return;
  }
  res.setHeader("Access-Control-Allow-Methods", methods);
  const requested = req.headers["access-control-request-headers"];
  if (requested) res.setHeader("Access-Control-Allow-Headers", requested);
  res.setHeader("Access-Control-Max-Age", "600");
  res.writeHead(204);
  res.end();
}
