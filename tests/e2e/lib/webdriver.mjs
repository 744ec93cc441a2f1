// A small client of the W3C WebDriver HTTP protocol, enough for these tests.
// Every call has its own time-out: a driver that never answers fails the test
// instead of hanging it.

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: ${status} ${JSON.stringify(value)}`);
    this.status = status;
    this.value = value;
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities, timeoutMs = 30000) {
    const value = await call(base, "POST", "/session", { capabilities }, timeoutMs);
    return new Session(base, value.sessionId);
  }

  cmd(method, path, body, timeoutMs = 20000) {
    return call(this.base, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  execute(script, ...args) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  // `script` ends by calling `done(value)` (the last argument).
  executeAsync(script, ...args) {
    const wrapped = `const done = arguments[arguments.length - 1];\n${script}`;
    return this.cmd("POST", "/execute/async", { script: wrapped, args });
  }

  title() {
    return this.cmd("GET", "/title");
  }

  url() {
    return this.cmd("GET", "/url");
  }

  windowRect() {
    return this.cmd("GET", "/window/rect");
  }

  // The element reference object ({"element-6066-...": id}).
  findCss(selector) {
    return this.cmd("POST", "/element", { using: "css selector", value: selector });
  }

  click(element) {
    return this.cmd("POST", `/element/${Object.values(element)[0]}/click`, {});
  }

  actions(actions) {
    return this.cmd("POST", "/actions", { actions });
  }

  releaseActions() {
    return this.cmd("DELETE", "/actions");
  }

  async delete() {
    try {
      await this.cmd("DELETE", "", undefined, 10000);
    } catch {
      // the app may be gone already
    }
  }
}

export async function call(base, method, path, body, timeoutMs) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  const parsed = text ? JSON.parse(text) : {};
  if (!response.ok) throw new WebDriverError(method, path, response.status, parsed.value);
  return parsed.value;
}
