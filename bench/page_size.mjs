// The page's script as the app embeds it: its size after Brotli at quality 11, against
// the budget of 250,000 bytes. Reads the built page in dist/ (build it first).
//
//   (cd frontend && npm run build) && node bench/page_size.mjs
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

const BUDGET = 250_000;
const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(here, "..", process.env.ORVANE_DIST_DIR ?? "dist");

const html = fs.readFileSync(path.join(dist, "index.html"), "utf8");
const scripts = [...html.matchAll(/<script[^>]*\ssrc="\/?([^"]+\.js)"/g)].map((m) => m[1]);
if (scripts.length === 0) throw new Error(`no script named in ${dist}/index.html`);

let total = 0;
for (const script of scripts) {
  const raw = fs.readFileSync(path.join(dist, script));
  const br = zlib.brotliCompressSync(raw, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
      // The asset table's own settings: generic mode, the default window.
      [zlib.constants.BROTLI_PARAM_MODE]: zlib.constants.BROTLI_MODE_GENERIC,
      [zlib.constants.BROTLI_PARAM_LGWIN]: zlib.constants.BROTLI_DEFAULT_WINDOW,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
    },
  });
  total += br.length;
  console.log(`${script}: ${raw.length} bytes, ${br.length} bytes after Brotli (quality 11)`);
}
console.log(`page script after Brotli: ${total} bytes (budget ${BUDGET}): ${total <= BUDGET ? "within" : "OVER"}`);
process.exitCode = total <= BUDGET ? 0 : 1;
