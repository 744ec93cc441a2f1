// A loopback proxy in front of the blob service that records every request the uploader
// sends, can answer a try itself with a fault (503, 500, 403 or a dropped connection), can
// hold the service's answers to Put Block requests until a test releases them in an order
// of its choosing, and can hold any request back from the service for a while.
import { createServer, type IncomingHttpHeaders, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { vi } from "vitest";

// The proxy's own requests to the service go around the observer below.
const realFetch = globalThis.fetch;

export interface SeenRequest {
  seq: number;
  method: string;
  /** Path as received, percent-encoding kept. */
  path: string;
  /** Query as received, percent-encoding kept. */
  rawQuery: string;
  query: URLSearchParams;
  /** "blob", "block" or "blocklist" (writes), "metadata", or "head" (a read of the properties). */
  kind: "blob" | "block" | "blocklist" | "metadata" | "head";
  /** Block index decoded from the block id (Put Block only). */
  block?: number;
  headers: IncomingHttpHeaders;
  body: Buffer;
}

/** A fault the proxy answers with: a status of its own (409 and 412 with the given error code, if any), or a dropped connection. */
export type Fault = "503" | "500" | "403" | "drop" | { status: 409 | 412; code?: string } | undefined;

export interface HeldAnswer {
  request: SeenRequest;
  release(): void;
}

export interface ProxyOptions {
  /** Decides per try whether the proxy answers it with a fault instead of the service. */
  fault?: (request: SeenRequest) => Fault;
  /**
   * Holds the service's answers to Put Block requests; called whenever an answer is held or
   * `reconsider` is called, it names the held answer to release next (or none).
   */
  gate?: (held: readonly SeenRequest[]) => SeenRequest | undefined;
  /** Holds a request back from the service until the promise it gives settles. */
  delay?: (request: SeenRequest) => Promise<void> | undefined;
  /** Lets the service apply the request, then drops the connection instead of answering. */
  dropAnswer?: (request: SeenRequest) => boolean;
  /** Changes the headers of the service's answer before it is passed on. */
  answerHeaders?: (request: SeenRequest, headers: Record<string, string>) => void;
}

export interface BlobProxy {
  /** Path-style endpoint of the development account through the proxy. */
  endpoint: string;
  seen: SeenRequest[];
  /** A shared time line: "arrive block 3", "arrive blocklist", and whatever the test adds. */
  events: string[];
  inFlight(): number;
  maxInFlight(): number;
  held(): readonly SeenRequest[];
  reconsider(): void;
  close(): Promise<void>;
}

function blockIndex(id: string | null): number | undefined {
  if (id === null) return undefined;
  return Number(atob(id).slice(-12));
}

export async function startBlobProxy(upstream: string, options: ProxyOptions = {}): Promise<BlobProxy> {
  const up = new URL(upstream);
  const seen: SeenRequest[] = [];
  const events: string[] = [];
  const holding: HeldAnswer[] = [];
  let inFlight = 0;
  let maxInFlight = 0;

  const reconsider = () => {
    for (;;) {
      const pick = options.gate?.(holding.map((h) => h.request));
      const at = pick ? holding.findIndex((h) => h.request === pick) : -1;
      if (at < 0) return;
      const [answer] = holding.splice(at, 1);
      answer!.release();
    }
  };

  const server = createServer((req, res) => {
    inFlight += 1;
    maxInFlight = Math.max(maxInFlight, inFlight);
    let counted = true;
    const done = () => {
      if (counted) inFlight -= 1;
      counted = false;
    };
    res.on("close", done);
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const url = new URL(req.url ?? "/", "http://proxy");
      const comp = url.searchParams.get("comp");
      const request: SeenRequest = {
        seq: seen.length,
        method: req.method ?? "",
        path: url.pathname,
        rawQuery: url.search.slice(1),
        query: url.searchParams,
        kind:
          req.method === "HEAD"
            ? "head"
            : comp === "block" || comp === "blocklist" || comp === "metadata"
              ? comp
              : "blob",
        block: comp === "block" ? blockIndex(url.searchParams.get("blockid")) : undefined,
        headers: req.headers,
        body: Buffer.concat(chunks),
      };
      seen.push(request);
      events.push(`arrive ${request.kind}${request.block === undefined ? "" : ` ${request.block}`}`);
      const fault = options.fault?.(request);
      if (fault === "drop") {
        req.socket.destroy();
        return;
      }
      if (typeof fault === "object") {
        res.writeHead(fault.status, fault.code === undefined ? {} : { "x-ms-error-code": fault.code }).end();
        return;
      }
      if (fault) {
        const code = { "503": "ServerBusy", "500": "InternalError", "403": "AuthorizationFailure" }[fault];
        res.writeHead(Number(fault), { "x-ms-error-code": code }).end();
        return;
      }
      const target = req.url ?? "/";
      const held = options.delay?.(request);
      if (held) void held.then(() => forward(request, target, res));
      else void forward(request, target, res);
    });
  });

  async function forward(request: SeenRequest, target: string, res: ServerResponse) {
    const headers: Record<string, string> = {};
    for (const [k, v] of Object.entries(request.headers)) {
      if (
        typeof v === "string" &&
        (k.startsWith("x-ms-") || ["content-type", "accept", "if-none-match", "if-match"].includes(k))
      ) {
        headers[k] = v;
      }
    }
    const answer = await realFetch(`${up.origin}${target}`, {
      method: request.method,
      headers,
      body: request.method === "GET" || request.method === "HEAD" ? undefined : new Uint8Array(request.body),
    });
    const body = Buffer.from(await answer.arrayBuffer());
    if (options.dropAnswer?.(request)) {
      res.socket?.destroy();
      return;
    }
    const send = () => {
      const out: Record<string, string> = {};
      answer.headers.forEach((v, k) => {
        if (k !== "content-length" && k !== "transfer-encoding" && k !== "connection" && k !== "keep-alive") out[k] = v;
      });
      options.answerHeaders?.(request, out);
      // The service's own Date, if any is left, and never one of the proxy's.
      res.sendDate = false;
      res.writeHead(answer.status, out).end(request.method === "HEAD" ? undefined : body);
    };
    if (options.gate && request.kind === "block") {
      holding.push({ request, release: send });
      reconsider();
    } else {
      send();
    }
  }

  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address() as AddressInfo;
  return {
    endpoint: `http://127.0.0.1:${port}${up.pathname}`,
    seen,
    events,
    inFlight: () => inFlight,
    maxInFlight: () => maxInFlight,
    held: () => holding.map((h) => h.request),
    reconsider,
    close: () =>
      new Promise<void>((ok) => {
        for (const h of holding.splice(0)) h.release();
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}

/**
 * Watches the page's requests without changing them: the addresses it fetches, and how many
 * of its answers it has not finished reading. Once that count is 0 and a macrotask has passed,
 * every continuation the answers caused has run.
 */
export function observeFetch() {
  const state = { calls: [] as string[], open: 0 };
  const spy = vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    state.calls.push(input instanceof Request ? input.url : String(input));
    state.open += 1;
    let res: Response;
    try {
      res = await realFetch(input, init);
    } catch (error) {
      state.open -= 1;
      throw error;
    }
    const read = res.arrayBuffer.bind(res);
    res.arrayBuffer = () => read().finally(() => (state.open -= 1));
    return res;
  });
  return { state, restore: () => spy.mockRestore() };
}
