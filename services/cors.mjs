// Origin checks shared by the local services.
//
// The app's page runs on "orvane://localhost". Pages served over plain http
// from 127.0.0.1 or localhost, on any port (the front-end dev server, browser
// tests), are admitted as well. Every other origin is refused, so that a web page the user happens to
// visit cannot drive the local services through the browser.

import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const PAGE_ORIGIN = 'orvane://localhost';

const LOOPBACK_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?$/i;

export function makeOriginCheck(extraOrigins = []) {
  const exact = new Set([PAGE_ORIGIN, ...extraOrigins].map((o) => o.toLowerCase()));
  return (origin) => exact.has(origin.toLowerCase()) || LOOPBACK_ORIGIN.test(origin);
}

// Adds the allow-origin headers for an admitted origin. Returns false when
// the request carries an origin that is not admitted.
export function applyCors(req, res, isAllowed) {
  const origin = req.headers.origin;
  res.setHeader('Vary', 'Origin');
  if (origin === undefined) return true;
  if (!isAllowed(origin)) return false;
  res.setHeader('Access-Control-Allow-Origin', origin);
  return true;
}

// Answers a CORS preflight: 204 with the methods and the requested headers
// echoed, or 403 for an origin that is not admitted.
export function answerPreflight(req, res, isAllowed, methods) {
  if (!applyCors(req, res, isAllowed)) {
    res.writeHead(403, { 'Content-Type': 'text/plain' });
    res.end('origin not allowed');
    return;
  }
  res.setHeader('Access-Control-Allow-Methods', methods);
  const requested = req.headers['access-control-request-headers'];
  if (requested) res.setHeader('Access-Control-Allow-Headers', requested);
  res.setHeader('Access-Control-Max-Age', '600');
  res.writeHead(204);
  res.end();
}

// Reads a request body up to `limit` bytes. Rejects with { tooLarge: true }
// beyond it.
export function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let failed = false;
    req.on('data', (chunk) => {
      if (failed) return;
      size += chunk.length;
      if (size > limit) {
        failed = true;
        reject(Object.assign(new Error('request body too large'), { tooLarge: true }));
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => { if (!failed) resolve(Buffer.concat(chunks).toString('utf8')); });
    req.on('error', (e) => { if (!failed) { failed = true; reject(e); } });
  });
}

export function listen(server, host, port) {
  return new Promise((resolve, reject) => {
    const onError = (e) => reject(e);
    server.once('error', onError);
    server.listen(port, host, () => {
      server.off('error', onError);
      resolve(server.address().port);
    });
  });
}

// Runs `main(opt)` when the module at `moduleUrl` is the process's entry
// script; `opt(name)` is the value after "--name" on the command line. What
// `main` returns is closed on SIGINT and SIGTERM.
export async function runIfMain(moduleUrl, main) {
  if (!process.argv[1] || path.resolve(process.argv[1]) !== fileURLToPath(moduleUrl)) return;
  const args = process.argv.slice(2);
  const opt = (name) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : undefined; };
  const running = await main(opt);
  const stop = () => running.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

export function closeServer(server) {
  return new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections?.();
  });
}
