// Local document-store emulator: the part of the document store's REST API
// that the lite web client uses (commit, batchGet, runQuery), answered with
// the store's own semantics. Requests outside that part are refused with a
// 400 or 501 JSON error rather than answered approximately.
//
//   POST /v1/projects/{p}/databases/{d}/documents:commit
//   POST /v1/projects/{p}/databases/{d}/documents:batchGet
//   POST /v1/projects/{p}/databases/{d}/documents[/{doc path}]:runQuery
//   DELETE /emulator/v1/projects/{p}/databases/{d}/documents   (wipe, for tests)
//   GET /                                                       (health)
//
// With a data folder the documents are kept in <dir>/documents.json, replaced
// atomically after every accepted commit, and loaded again at start.
//
// The emulator's parts live in docstore/: field paths, values and their order,
// document names, a commit's writes, queries, the store with its data file, and the
// HTTP routes.

import http from "node:http";
import { closeServer, listen, runIfMain } from "./http.mjs";
import { createHandler } from "./docstore/routes.mjs";
import { DocumentStore } from "./docstore/store.mjs";

export { parseFieldPath } from "./docstore/fieldPaths.mjs";
export { compareValues } from "./docstore/values.mjs";
export { createHandler, DocumentStore };

// Starts the document store on host:port (port 0 picks a free one).
export async function startDocStore({ host = "127.0.0.1", port = 0, dataDir, origins } = {}) {
  const store = new DocumentStore({ dataDir });
  const server = http.createServer(createHandler(store, { origins }));
  const actualPort = await listen(server, host, port);
  return {
    store,
    server,
    host,
    port: actualPort,
    url: `http://${host}:${actualPort}`,
    close: () => closeServer(server),
  };
}

await runIfMain(import.meta.url, async (opt) => {
  const running = await startDocStore({ port: Number(opt("--port") ?? 0), dataDir: opt("--data") });
  process.stdout.write(`document store listening on ${running.url}\n`);
  return running;
});
