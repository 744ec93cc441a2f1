// The real program facing requests it must refuse, with the shell's log on
// standard error at debug level: requests of the ipc scheme without this
// run's invoke key, messages posted to the engine's message channel by a
// frame of another origin, and the asset fallback lines of the log.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { App, Home, waitFor, useDisplay } from "../lib/harness.mjs";

const REFUSED = /^skiff: refused (\d+) invoke requests? without this run's invoke key$/;

const display = useDisplay();

describe("orvane with SKIFF_LOG=debug", () => {
  let home;
  let app;
  before(async () => {
    home = new Home();
    app = await App.launch(display, home, { extraEnv: { SKIFF_LOG: "debug" } });
  });
  after(async () => {
    await app?.stop();
    home?.remove();
  });

  const refusedLines = () =>
    app
      .output()
      .split("\n")
      .filter((line) => line.startsWith("skiff: refused"));

  test("the log sink writes the asset fallback lines to standard error", async () => {
    const status = await app.session.executeAsync(
      "fetch('/no-such-page').then((r) => done(r.status), (e) => done(String(e)));",
    );
    assert.equal(status, 200);
    const out = await waitFor(() => app.output().includes("fallback to index.html") && app.output(), {
      what: "the fallback lines",
    });
    for (const next of ["no-such-page.html", "no-such-page/index.html", "index.html"]) {
      assert.ok(
        out.includes(`[DEBUG skiff::assets] Asset \`no-such-page\` not found; fallback to ${next}\n`),
        `missing the fallback to ${next} in:\n${out}`,
      );
    }
  });

  test("requests with a wrong invoke key are answered at once and reported at most once a second", async () => {
    const started = Date.now();
    const answers = await app.session.executeAsync(`
      const send = (key) => fetch('ipc://localhost/plugin%3Awindow%7Cclose', {
        method: 'POST',
        body: JSON.stringify({ label: 'main' }),
        headers: { 'Content-Type': 'application/json', 'Skiff-Callback': '1', 'Skiff-Error': '2', 'Skiff-Invoke-Key': key },
      }).then((r) => r.status, String);
      const texts = (key) => fetch('ipc://localhost/greet', {
        method: 'POST', body: '{}',
        headers: { 'Content-Type': 'application/json', 'Skiff-Callback': '1', 'Skiff-Error': '2', 'Skiff-Invoke-Key': key },
      }).then((r) => r.text());
      const keys = Array.from({ length: 2000 }, (_, i) => 'guess-' + i);
      Promise.all([Promise.all(keys.map(send)), texts('guess-x')])
        .then(([all, text]) => done({ heads: [...new Set(all)], text }), (e) => done(String(e)));`);
    // A synchronous request of that kind no longer freezes the page.
    const sync = await app.session.execute(`
      const x = new XMLHttpRequest();
      x.open('POST', 'ipc://localhost/greet', false);
      x.setRequestHeader('Content-Type', 'application/json');
      x.setRequestHeader('Skiff-Callback', '1');
      x.setRequestHeader('Skiff-Error', '2');
      x.setRequestHeader('Skiff-Invoke-Key', 'guess-sync');
      x.send('{}');
      return [x.status, x.responseText];`);
    const lines = refusedLines();
    const seconds = Math.ceil((Date.now() - started) / 1000);

    assert.deepEqual(answers.heads, [403]);
    assert.equal(answers.text, "request refused");
    assert.deepEqual(sync, [403, "request refused"]);
    assert.equal(display.windows("orvane").length, 1, "no refused request closed the window");
    assert.match(lines[0], /^skiff: refused 1 invoke request without/);
    assert.ok(lines.length <= 1 + seconds, `${lines.length} lines in ${seconds} s`);
    // The ones refused after a line are counted in the next one.
    const total = () => refusedLines().reduce((sum, line) => sum + Number(REFUSED.exec(line)?.[1] ?? NaN), 0);
    await waitFor(() => total() === 2002, { what: "all refusals reported", timeoutMs: 15000 });
    assert.ok(!app.output().includes("guess-"), "a key reached the log");
  });

  test("a frame of another origin that posts to the message channel gets no callback run in the app's page", async () => {
    const seen = await app.session.executeAsync(`
      const i = window.__SKIFF_INTERNALS__;
      const hits = [];
      const id = i.transformCallback((v) => hits.push(v), false);
      const messages = [
        { cmd: 'greet', callback: id, error: id, payload: { name: 'x' } },
        { cmd: 'greet', callback: id, error: id, payload: { name: 'x' }, invokeKey: '0123456789abcdefghij' },
        { cmd: 5, callback: id, error: id, invokeKey: 7 },
        { callback: id, error: id },
      ];
      const post = messages
        .map((m) => 'window.webkit.messageHandlers.skiff_ipc.postMessage(' + JSON.stringify(JSON.stringify(m)) + ');')
        .join('');
      window.addEventListener('message', function posted(e) {
        if (e.data !== 'posted') return;
        window.removeEventListener('message', posted);
        // The app's own page, made to use the message channel as when the
        // ipc scheme is blocked: its requests go after the frame's.
        const fetch = window.fetch;
        window.fetch = (url, init) => String(url).startsWith('ipc:') ? Promise.reject(new TypeError('blocked')) : fetch(url, init);
        const settle = (p) => p.then((ok) => ({ ok }), (error) => ({ error }));
        settle(i.invoke('greet', { name: 'page' })).then((greet) =>
          settle(i.invoke('plugin:window|center', { label: 'main' })).then((center) => {
            window.fetch = fetch;
            done({ hits, greet, center });
          }));
      });
      const frame = document.createElement('iframe');
      frame.src = 'data:text/html,' + encodeURIComponent('<script>' + post + 'parent.postMessage("posted", "*");</script>');
      document.body.appendChild(frame);`);
    assert.deepEqual(seen.hits, [], "a callback of the page ran for the frame");
    assert.ok(seen.greet.ok?.startsWith("Hello, page! "), JSON.stringify(seen.greet));
    // The engine does not say which frame posted a message: every message
    // counts as remote, and no grant of the page's window commands is remote.
    assert.deepEqual(seen.center, { error: "Command plugin:window|center not allowed by ACL" });
    await app.session.execute("location.reload();");
  });
});
