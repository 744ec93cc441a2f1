// The real orvane binary in a private X server, driven over WebDriver: its
// window, the page bridge, the window commands, the shell's navigation
// rules and its log lines.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { App, Home, artifacts, sleep, waitFor, useDisplay } from "../lib/harness.mjs";

const ACL = (cmd) => `Command ${cmd} not allowed by ACL`;

const display = useDisplay();

describe("a running orvane", () => {
  let home;
  let app;
  let server;
  let serverBase;
  const requested = [];
  before(async () => {
    home = new Home();
    home.installLinkRecorder();
    // Logging at debug, the level with the most lines: the log tests below read them.
    app = await App.launch(display, home, { extraEnv: { SKIFF_LOG: "debug" } });
    // A web server on loopback standing in for the blob service's links.
    server = http.createServer((req, res) => {
      requested.push(req.url);
      if (req.url.startsWith("/files/cut.pdf")) {
        // An answer that never arrives whole: the download fails.
        res.writeHead(200, { "Content-Type": "application/pdf", "Content-Length": "100000" });
        res.write("only the start");
        setTimeout(() => res.destroy(), 100);
      } else if (req.url === "/files/report.txt") {
        res.writeHead(200, { "Content-Type": "text/plain" });
        res.end("report body\n");
      } else if (req.url === "/files/named") {
        // A suggested name that decodes to control characters.
        res.writeHead(200, {
          "Content-Type": "application/octet-stream",
          "Content-Disposition": "attachment; filename*=UTF-8''line%0Afeed%0D%09.txt",
        });
        res.end("named body\n");
      } else if (req.url === "/files/long") {
        // A suggested name longer than the file system takes.
        res.writeHead(200, {
          "Content-Type": "text/plain",
          "Content-Disposition": `attachment; filename="${"n".repeat(300)}.txt"`,
        });
        res.end("long body\n");
      } else {
        res.writeHead(404).end();
      }
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    serverBase = `http://127.0.0.1:${server.address().port}`;
  });
  after(async () => {
    await app?.stop();
    await new Promise((r) => server?.close(r) ?? r());
    home?.remove();
  });

  // Puts a link over the page, where a click reaches it.
  const addLink = (id, href) =>
    app.session.execute(
      `const a = document.createElement('a');
       a.id = arguments[0]; a.href = arguments[1]; a.textContent = 'download';
       a.style = 'position:fixed;left:300px;top:400px;z-index:99999;font-size:30px;background:#fff';
       document.body.appendChild(a);`,
      id,
      href,
    );

  test('shows one frameless window "orvane" of 1000 x 650 with the page from /index.html', async () => {
    const id = await waitFor(() => app.window(), { what: 'the window "orvane"' });
    const g = display.geometry(id);
    assert.equal(g.width, 1000);
    assert.equal(g.height, 650);
    // No frame: the X window that the window manager reparents has no decorations.
    const frame = display.x(["xprop", "-id", id, "_MOTIF_WM_HINTS"]);
    assert.match(frame, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/);
    const page = await app.session.execute(
      "return { origin: location.origin, path: location.pathname, ready: document.readyState, " +
        "root: !!document.getElementById('root') };",
    );
    assert.deepEqual(page, { origin: "orvane://localhost", path: "/index.html", ready: "complete", root: true });
    await waitFor(async () => await app.session.execute("return document.querySelector('[data-page]') !== null"), {
      what: "the page to render",
    });
    const shot = display.screenshot(path.join(artifacts, "window.png"));
    assert.ok(fs.statSync(shot).size > 0);
  });

  test('the bridge metadata labels are "main" and read-only, also after a reload', async () => {
    const read = () =>
      app.session.execute(`
        const i = window.__SKIFF_INTERNALS__;
        try { i.metadata = { currentWindow: { label: "x" } }; } catch (e) {}
        return { meta: JSON.parse(JSON.stringify(i.metadata)), pattern: window.__SKIFF_PATTERN__ };`);
    const expected = {
      meta: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
      pattern: { pattern: "brownfield" },
    };
    assert.deepEqual(await read(), expected);
    await app.session.execute("window.__beforeReload = true; location.reload();");
    await waitFor(
      async () =>
        await app.session.execute("return document.readyState === 'complete' && window.__beforeReload === undefined"),
      { what: "the reload" },
    );
    assert.deepEqual(await read(), expected);
  });

  test('"greet" replies through invoke; ungranted plug-in commands are refused with the ACL text', async () => {
    const greeting = await app.invoke("greet", { name: "e2e" });
    assert.ok(greeting.ok?.startsWith("Hello, e2e! "), JSON.stringify(greeting));
    for (const [cmd, payload] of [
      ["plugin:opener|open_url", { url: "https://example.org/" }],
      ["plugin:window|set_title", { label: "main", title: "x" }],
    ]) {
      assert.deepEqual(await app.invoke(cmd, payload), { error: ACL(cmd) }, cmd);
    }
    assert.deepEqual(display.windows("orvane").length, 1, "the title is unchanged");
    assert.deepEqual(home.openedLinks(), []);
  });

  test("a GET on the ipc scheme gets 405", async () => {
    const answer = await app.session.executeAsync(
      "fetch('ipc://localhost/greet').then((r) => r.text().then((t) => done([r.status, t])), (e) => done(String(e)));",
    );
    assert.deepEqual(answer, [405, "only POST and OPTIONS are allowed"]);
  });

  test("a Ctrl-click on an external link opens nothing and leaves the page", async () => {
    const external = `${serverBase}/files/report.txt`;
    await app.session.execute(
      `const a = document.createElement('a');
       a.id = 'e2e-external'; a.href = arguments[0]; a.textContent = 'external link';
       a.style = 'position:fixed;left:300px;top:300px;z-index:99999;font-size:30px;background:#fff';
       document.body.appendChild(a);
       // Watch the opener's request without changing it.
       const i = window.__SKIFF_INTERNALS__;
       window.__opened = [];
       const invoke = i.invoke;
       i.invoke = function (cmd, payload, options) {
         const p = invoke.call(this, cmd, payload, options);
         p.then((v) => window.__opened.push({ cmd, payload, ok: v }), (e) => window.__opened.push({ cmd, payload, error: e }));
         return p;
       };`,
      external,
    );
    const link = await app.session.findCss("#e2e-external");
    await app.session.actions([
      { type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE009" }] },
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: link, x: 0, y: 0 },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ]);
    await app.session.releaseActions();
    const opened = await waitFor(
      async () => {
        const list = await app.session.execute("return window.__opened");
        return list.length > 0 && list;
      },
      { what: "the opener's request" },
    );
    assert.deepEqual(opened, [
      { cmd: "plugin:opener|open_url", payload: { url: external }, error: ACL("plugin:opener|open_url") },
    ]);
    await sleep(500);
    assert.equal(await app.session.execute("return location.pathname"), "/index.html");
    assert.deepEqual(home.openedLinks(), []);
    assert.equal(fs.existsSync(home.downloads) ? fs.readdirSync(home.downloads).length : 0, 0);
    assert.equal(display.windows("orvane").length, 1);
  });

  test("following a link to another origin downloads its target into Downloads and the page stays", async () => {
    const cases = [
      { path: "/files/report.txt", file: "report.txt", body: "report body\n" },
      // shortened to fit in the 255 bytes a name may have, also while the
      // engine writes it as "<name>.wkdownload"; the extension is kept
      { path: "/files/long", file: `${"n".repeat(255 - ".wkdownload".length - 4)}.txt`, body: "long body\n" },
    ];
    for (const [n, c] of cases.entries()) {
      await addLink(`e2e-download-${n}`, `${serverBase}${c.path}`);
      await app.session.execute("window.__stay = true;");
      const link = await app.session.findCss(`#e2e-download-${n}`);
      await app.session.click(link);
      const file = path.join(home.downloads, c.file);
      await waitFor(() => fs.existsSync(file) && fs.readFileSync(file, "utf8") === c.body, {
        what: `the download of ${c.path}`,
      });
      assert.deepEqual(await app.session.execute("return [location.pathname, window.__stay]"), ["/index.html", true]);
      await app.session.execute("document.getElementById('e2e-download-' + arguments[0]).remove();", n);
    }
  });

  test("a link whose path names control characters is refused; a suggested name with them is cleaned", async () => {
    const logBefore = app.output().length;
    const filesBefore = fs.existsSync(home.downloads) ? fs.readdirSync(home.downloads) : [];
    // Without a name in the answer the engine would name the file after the decoded path and
    // write that name into a header of its own, which the HTTP library refuses for CR and LF.
    for (const name of ["line%0Afeed.txt", "carriage%0Dreturn.txt", "tab%09%7F.txt"]) {
      await addLink("e2e-hostile", `${serverBase}/files/${name}?sv=2023-11-03&sig=E2eHostileSignature`);
      await app.session.click(await app.session.findCss("#e2e-hostile"));
      const line = `[WARN skiff::download] download of ${serverBase}/files/${name} refused: its name holds control characters`;
      await waitFor(() => app.output().includes(line), { what: `the refusal of ${name}` });
      await app.session.execute("document.getElementById('e2e-hostile').remove();");
    }
    // The same characters in the name the answer suggests: saved under a cleaned name.
    await addLink("e2e-named", `${serverBase}/files/named`);
    await app.session.click(await app.session.findCss("#e2e-named"));
    const saved = path.join(home.downloads, "line_feed__.txt");
    await waitFor(() => fs.existsSync(saved) && fs.readFileSync(saved, "utf8") === "named body\n", {
      what: "the download of /files/named",
    });
    await app.session.execute("document.getElementById('e2e-named').remove();");
    assert.deepEqual(
      requested.filter((u) => u.includes("E2eHostileSignature")),
      [],
      "a refused link was fetched",
    );
    assert.deepEqual(
      fs.readdirSync(home.downloads).filter((f) => !filesBefore.includes(f)),
      ["line_feed__.txt"],
    );
    const output = app.output().slice(logBefore);
    assert.doesNotMatch(output, /CRITICAL|E2eHostileSignature/);
    assert.equal(await app.session.execute("return location.pathname"), "/index.html");
  });

  test("a failed download is logged with its address but without the token", async () => {
    const token = "sv=2023-11-03&sp=rcw&sig=E2eSecretSignature";
    await addLink("e2e-cut", `${serverBase}/files/cut.pdf?${token}#part`);
    await app.session.click(await app.session.findCss("#e2e-cut"));
    const line = await waitFor(() => app.output().match(/^\[ERROR skiff::download\] download of .*$/m)?.[0], {
      what: "the failed download's log line",
    });
    assert.ok(line.startsWith(`[ERROR skiff::download] download of ${serverBase}/files/cut.pdf failed: `), line);
    assert.doesNotMatch(app.output(), /E2eSecretSignature|sig=|sv=2023/);
    await app.session.execute("document.getElementById('e2e-cut').remove();");
  });

  test("a request path with control characters is logged escaped", async () => {
    await app.session.executeAsync(
      "fetch(arguments[0]).then(() => done(), () => done());",
      "orvane://localhost/x%0a[ERROR skiff::ipc] FORGED%0d%1b[2J",
    );
    const escaped = String.raw`x\n[ERROR skiff::ipc] FORGED\r\x1b[2J`;
    await waitFor(() => app.output().includes(`[DEBUG skiff::assets] Asset \`${escaped}\` not found`), {
      what: "the escaped log line",
    });
    const output = app.output();
    assert.doesNotMatch(output, /^\[ERROR skiff::ipc\] FORGED/m);
    assert.ok(!output.includes("\r") && !output.includes("\x1b"), "a raw CR or ESC in the output");
  });

  test("a press in a drag region moves the frameless window; a press on a button there does not", async () => {
    // The way the page's styling library marks its title bar: a rule added
    // through insertRule, which the engine itself does not keep.
    await app.session.execute(`
      const sheet = document.head.appendChild(document.createElement('style')).sheet;
      sheet.insertRule('.e2e-bar{-webkit-app-region:drag;}');
      sheet.insertRule('.e2e-bar button{-webkit-app-region:no-drag;}');
      const bar = document.createElement('div');
      bar.className = 'e2e-bar';
      bar.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:60px;z-index:99999;background:#c33';
      const b = document.createElement('button');
      b.textContent = 'B'; b.style.cssText = 'position:absolute;left:500px;top:10px;width:60px;height:40px';
      bar.appendChild(b);
      document.body.appendChild(bar);`);
    const id = app.window();
    display.x(["xdotool", "windowmove", "--sync", id, 100, 100]);
    const start = display.geometry(id);
    const drag = (dx, dy, at) => {
      display.x(["xdotool", "mousemove", "--sync", start.x + at[0], start.y + at[1]]);
      display.x(["xdotool", "mousedown", "1"]);
      for (let i = 1; i <= 10; i++) {
        display.x(["xdotool", "mousemove", "--sync", start.x + at[0] + (dx * i) / 10, start.y + at[1] + (dy * i) / 10]);
      }
      display.x(["xdotool", "mouseup", "1"]);
    };
    drag(120, 90, [200, 30]);
    const moved = await waitFor(
      () => {
        const g = display.geometry(id);
        return g.x !== start.x && g;
      },
      { what: "the window to move" },
    );
    assert.deepEqual([moved.x - start.x, moved.y - start.y], [120, 90]);

    const before = display.geometry(id);
    Object.assign(start, before);
    drag(80, 80, [530, 30]);
    await sleep(500);
    assert.deepEqual(display.geometry(id), before);
  });

  test('"center" centres the window on the work area and "minimize" iconifies it', async () => {
    const id = app.window();
    display.x(["xdotool", "windowmove", "--sync", id, 7, 9]);
    assert.deepEqual(await app.invoke("plugin:window|center", { label: "main" }), { ok: null });
    const g = await waitFor(
      () => {
        const now = display.geometry(id);
        return now.x !== 7 && now;
      },
      { what: "the window to move" },
    );
    assert.deepEqual([g.x, g.y], [(1280 - 1000) / 2, Math.floor((1024 - 650) / 2)]);

    assert.deepEqual(await app.invoke("plugin:window|minimize", { label: "main" }), { ok: null });
    await waitFor(() => display.x(["xprop", "-id", id, "WM_STATE"]).includes("Iconic"), {
      what: "the window to be iconic",
    });
    display.x(["xdotool", "windowactivate", "--sync", id]);
  });
});

describe("closing", () => {
  test('"close" ends the process with 0; local storage is kept for the next start', async () => {
    const home = new Home();
    try {
      let app = await App.launch(display, home);
      try {
        await app.session.execute("localStorage.setItem('e2e.kept', 'yes')");
        // Sent after the driver's answer: the window goes right after the reply.
        await app.session.execute(`
          setTimeout(() => window.__SKIFF_INTERNALS__.invoke('plugin:window|close', { label: 'main' })
            .then((v) => console.log('closed', v)), 200);`);
        assert.equal(await app.exitCode(), 0);
      } finally {
        await app.stop();
      }
      app = await App.launch(display, home);
      try {
        assert.equal(await app.session.execute("return localStorage.getItem('e2e.kept')"), "yes");
      } finally {
        await app.stop();
      }
    } finally {
      home.remove();
    }
  });
});
