// The whole journey of two users in the real program on the local stack: sign-up with
// the code from the messaging sink, uploads, sharing by phone number, the shared file in
// the other user's list and its download, the theme across sign-out, the close button.
// Afterwards everything the journey left behind is searched for the settings' secrets
// and the sign-in codes.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { startStack } from "../../../services/stack.mjs";
import { App, Home, sleep, waitFor, useDisplay } from "../lib/harness.mjs";
import { chooseInMenu, click, clickText, openUserMenu, sendKeys, typeInto, waitForHash } from "../lib/ui.mjs";

const FILE_LIST = /^#\/files\/([A-Za-z0-9]{20})\/list$/;
const phoneA = "4915550100";
const phoneB = "4915550199";

let stack;
let work;
const homes = [];
const apps = [];
const stackLog = [];
const consoleSeen = [];

const display = useDisplay();

before(async () => {
  work = fs.mkdtempSync(path.join(fs.realpathSync("/tmp"), "orvane-journey-"));
  stack = await startStack({
    settingsFile: path.join(work, "settings.json"),
    log: (service, line) => stackLog.push(`[${service}] ${line}`),
  });
});

after(async () => {
  for (const app of apps) await app.stop().catch(() => {});
  await stack?.stop();
  for (const home of homes) home.remove();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

async function launch(home) {
  const app = await App.launch(display, home, {
    extraEnv: { ORVANE_SETTINGS: stack.settingsFile, SKIFF_LOG: "debug" },
  });
  apps.push(app);
  return app;
}

// Keeps a JSON copy of every console message of the current page load in session
// storage, so that objects (which the engine prints as "[object Object]") can be read.
async function recordConsole(app) {
  await app.session.execute(`
    if (!window.__e2eConsole) {
      window.__e2eConsole = true;
      for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
        const original = console[level].bind(console);
        console[level] = (...args) => {
          let text;
          try { text = JSON.stringify(args); } catch { text = String(args); }
          sessionStorage.setItem('e2e.console', (sessionStorage.getItem('e2e.console') ?? '') + level + ' ' + text + '\\n');
          original(...args);
        };
      }
    }`);
}

async function collectConsole(app) {
  const text = await app.session.execute("return sessionStorage.getItem('e2e.console') ?? ''").catch(() => "");
  consoleSeen.push(text);
}

async function sinkMessages() {
  const res = await fetch(`${stack.services.sink.url}/__sink/messages`);
  return res.json();
}

// The code of the latest message to `phone`, once it has arrived after `count` messages.
async function codeFor(phone, count) {
  return waitFor(
    async () => {
      const messages = await sinkMessages();
      if (messages.length <= count) return false;
      const last = messages[messages.length - 1];
      assert.equal(last.to, phone);
      return last.template.components[0].parameters[0].text;
    },
    { what: `the code for ${phone}` },
  );
}

async function signIn(app, phone) {
  await waitForHash(app, "#/usr/sign/in");
  await recordConsole(app);
  const before = (await sinkMessages()).length;
  await typeInto(app, "Phone No", phone);
  await clickText(app, "SIGN IN");
  const code = await codeFor(phone, before);
  await typeInto(app, "Enter OTP", code);
  await clickText(app, "SIGN-IN");
  const h = await waitForHash(app, FILE_LIST, "the file list");
  await recordConsole(app);
  return FILE_LIST.exec(h)[1];
}

// Names shown in the file list, top to bottom.
const listedNames = (app) =>
  app.session.execute("return [...document.querySelectorAll('tbody tr')].map((r) => r.cells[0].textContent.trim())");

async function upload(app, file) {
  await clickText(app, "Add");
  await waitForHash(app, /^#\/files\/[^/]+\/up$/, "the upload page");
  await recordConsole(app);
  const input = 'input[type="file"]';
  await waitFor(() => app.session.execute(`return !!document.querySelector('${input}')`), { what: "the file input" });
  await sendKeys(app, input, file);
  await waitForHash(app, FILE_LIST, "the file list after the upload");
  await recordConsole(app);
  await waitFor(async () => (await listedNames(app))[0] === path.basename(file), {
    what: `${path.basename(file)} listed first`,
  });
}

// Clicks the icon in column `column` (0-based) of the row whose name is `name`.
async function clickInRow(app, name, column) {
  const marker = `row-${Math.random().toString(36).slice(2)}`;
  await waitFor(
    () =>
      app.session.execute(
        `const row = [...document.querySelectorAll('tbody tr')].find((r) => r.cells[0].textContent.trim() === arguments[0]);
         const target = row && row.cells[arguments[1]].querySelector('a, button');
         if (target) target.setAttribute('data-e2e', arguments[2]);
         return !!target;`,
        name,
        column,
        marker,
      ),
    { what: `the row of ${name}` },
  );
  await click(app, `[data-e2e="${marker}"]`);
}

const codes = () => sinkMessages().then((messages) => messages.map((m) => m.template.components[0].parameters[0].text));

test("two users: sign-up, uploads, a share, the shared file's download, theme across sign-out, close", async () => {
  const homeA = new Home();
  const homeB = new Home();
  homes.push(homeA, homeB);
  const small = path.join(work, "Notes 1.txt");
  const large = path.join(work, "Big Report (2024).bin");
  fs.writeFileSync(small, "orvane journey: a small file\n");
  const bytes = Buffer.alloc(1024 * 1024 + 4097);
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 31 + (i >> 9)) & 0xff;
  fs.writeFileSync(large, bytes);

  // B registers first, so that A can find B by phone number.
  let appB = await launch(homeB);
  const idB = await signIn(appB, phoneB);
  await collectConsole(appB);
  await click(appB, 'button[aria-label="close"]');
  assert.equal(await appB.exitCode(15000), 0);

  // A signs up, uploads two files and sees them newest first.
  const appA = await launch(homeA);
  const idA = await signIn(appA, phoneA);
  assert.notEqual(idA, idB);
  await upload(appA, small);
  await upload(appA, large);
  assert.deepEqual(await listedNames(appA), ["Big Report (2024).bin", "Notes 1.txt"]);
  const sizes = await appA.session.execute(
    "return [...document.querySelectorAll('tbody tr')].map((r) => r.cells[2].textContent.trim())",
  );
  assert.deepEqual(sizes, ["1 MB", "29 B"]);

  // A shares the large file with B, found by phone number.
  await clickInRow(appA, "Big Report (2024).bin", 4);
  await waitForHash(appA, /^#\/files\/[A-Za-z0-9]{20}\/share$/, "the share page");
  await recordConsole(appA);
  await typeInto(appA, "Search by Phone No", phoneB);
  await clickText(appA, phoneB);
  await clickText(appA, "SHARE");
  await waitForHash(appA, FILE_LIST, "the file list after the share");
  await collectConsole(appA);
  await click(appA, 'button[aria-label="close"]');
  assert.equal(await appA.exitCode(15000), 0);

  // B starts again, still signed in, sees the shared file and downloads it.
  appB = await launch(homeB);
  await waitForHash(appB, `#/files/${idB}/list`);
  await recordConsole(appB);
  await waitFor(async () => (await listedNames(appB)).includes("Big Report (2024).bin"), {
    what: "the shared file in B's list",
  });
  assert.deepEqual(await listedNames(appB), ["Big Report (2024).bin"]);
  await clickInRow(appB, "Big Report (2024).bin", 3);
  const saved = path.join(homeB.downloads, "big-report-2024.bin");
  await waitFor(() => fs.existsSync(saved) && fs.statSync(saved).size === bytes.length, {
    what: "the download",
    timeoutMs: 30000,
  });
  assert.ok(fs.readFileSync(saved).equals(bytes), "the download differs from the upload");
  assert.equal(await appB.session.execute("return location.hash"), `#/files/${idB}/list`);

  // The theme survives sign-out; the close button of the title bar ends the program with 0.
  await openUserMenu(appB);
  await chooseInMenu(appB, "Dark Theme");
  await waitForHash(appB, `#/files/${idB}/list`);
  await waitFor(
    () => appB.session.execute("return getComputedStyle(document.body).backgroundColor === 'rgb(18, 18, 18)'"),
    {
      what: "the dark theme",
    },
  );
  await recordConsole(appB);
  await collectConsole(appB);
  await openUserMenu(appB);
  await chooseInMenu(appB, "Sign Out");
  await waitForHash(appB, "#/usr/sign/out");
  await clickText(appB, "Sign Out");
  await waitForHash(appB, "#/usr/sign/in");
  assert.equal(await appB.session.execute("return getComputedStyle(document.body).backgroundColor"), "rgb(18, 18, 18)");
  assert.equal(await signIn(appB, phoneB), idB);
  await collectConsole(appB);
  await click(appB, 'button[aria-label="close"]');
  assert.equal(await appB.exitCode(15000), 0);

  // Nothing the journey left holds a secret of the settings or a sign-in code.
  await sleep(300);
  const { cloud, messaging, blob } = stack.settings;
  const sig = new URLSearchParams(blob.sasToken).get("sig");
  const secrets = [cloud.apiKey, messaging.accessToken, blob.sasToken, sig, encodeURIComponent(sig)];
  const sentCodes = await codes();
  assert.ok(sentCodes.length >= 3);
  const texts = [
    ["page console (recorded)", consoleSeen.join("\n")],
    ...apps.map((app, i) => [`program output ${i}`, app.output()]),
    // The sink prints each code on purpose: it stands in for the user's phone.
    ["stack log", stackLog.filter((l) => !/^\[sink\] message /.test(l)).join("\n")],
    ["stored records", JSON.stringify([...stack.services.docstore.store.docs])],
  ];
  for (const home of [homeA, homeB]) {
    for (const file of walk(home.root)) {
      if (file.startsWith(home.downloads)) continue;
      texts.push([file, fs.readFileSync(file, "latin1")]);
    }
  }
  for (const [where, text] of texts) {
    for (const secret of secrets) assert.ok(!text.includes(secret), `a settings secret in ${where}`);
    for (const code of sentCodes) {
      assert.ok(!new RegExp(`(?<![0-9])${code}(?![0-9])`).test(text), `sign-in code ${code} in ${where}`);
    }
  }
  assert.ok(consoleSeen.join("").length > 0, "the page's console was recorded");
});

function* walk(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* walk(p);
    else if (entry.isFile()) yield p;
  }
}
