// Phone sign-in in the real program on the local stack: a new number gets its
// code through the messaging sink, signs in, lands on its file list with the
// title bar, and is still signed in after the program has been closed and
// started again.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import { startStack } from "../../../services/stack.mjs";
import { App, Home, waitFor, useDisplay } from "../lib/harness.mjs";
import { click, clickText, typeInto, waitForHash } from "../lib/ui.mjs";

const FILE_LIST = /^#\/files\/([A-Za-z0-9]{20})\/list$/;
const phone = "4930555000";

let home;
let stack;
const stackLog = [];
const apps = [];

const display = useDisplay();

before(async () => {
  home = new Home();
  stack = await startStack({
    settingsFile: path.join(home.root, "settings.json"),
    log: (service, line) => stackLog.push(`[${service}] ${line}`),
  });
});

after(async () => {
  for (const app of apps) await app.stop().catch(() => {});
  await stack?.stop();
  home?.remove();
});

async function launch() {
  const app = await App.launch(display, home, { extraEnv: { ORVANE_SETTINGS: stack.settingsFile } });
  apps.push(app);
  return app;
}

// The codes the sink has delivered to `to`, oldest first.
async function codesSentTo(to) {
  const messages = await (await fetch(`${stack.services.sink.url}/__sink/messages`)).json();
  return messages.filter((m) => m.to === to).map((m) => m.template.components[0].parameters[0].text);
}

// The ids of the user records stored under `phoneNo`, asked of the document store directly.
async function userIdsWith(phoneNo) {
  const { projectId } = stack.settings.cloud;
  const parent = `projects/${projectId}/databases/(default)/documents/ORVANE/${stack.settings.rootDocumentId}`;
  const res = await fetch(`${stack.services.docstore.url}/v1/${parent}:runQuery`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      structuredQuery: {
        from: [{ collectionId: "APP_USERS" }],
        where: { fieldFilter: { field: { fieldPath: "phoneNo" }, op: "EQUAL", value: { stringValue: phoneNo } } },
      },
    }),
  });
  assert.equal(res.status, 200);
  return (await res.json()).filter((r) => r.document).map((r) => r.document.name.split("/").at(-1));
}

const titleBarText = (app) =>
  waitFor(
    () =>
      app.session.execute("const b = document.querySelector('[data-testid=\"title-bar\"]'); return b && b.innerText"),
    { what: "the title bar", timeoutMs: 20000 },
  );

const storedUser = async (app) =>
  JSON.parse(await app.session.execute("return localStorage.getItem('orvane.softuser')"));

test("a new number signs in with the code from the sink, lands on its file list and stays signed in across a restart", async () => {
  const app = await launch();
  await waitForHash(app, "#/usr/sign/in");
  await typeInto(app, "Phone No", phone);
  await clickText(app, "SIGN IN");

  const [code] = await waitFor(
    async () => {
      const codes = await codesSentTo(phone);
      return codes.length > 0 && codes;
    },
    { what: "the code at the sink", timeoutMs: 20000 },
  );
  assert.match(code, /^[12]\d{4}$/);
  // A person running the app locally reads the code in the sink's log.
  assert.ok(
    stackLog.some((line) => line.includes(`to ${phone}: code ${code}`)),
    stackLog.join("\n"),
  );

  await typeInto(app, "Enter OTP", code);
  await clickText(app, "SIGN-IN");
  const [, id] = FILE_LIST.exec(await waitForHash(app, FILE_LIST, "the new user's file list"));
  assert.match(await titleBarText(app), /ORVANE/);
  assert.deepEqual(await userIdsWith(phone), [id]);
  assert.deepEqual([(await storedUser(app)).id, (await storedUser(app)).phoneNo], [id, phone]);

  // Close the program with the title bar's close button, then start it again.
  await click(app, 'button[aria-label="close"]');
  assert.equal(await app.exitCode(15000), 0);
  await app.stop();

  const again = await launch();
  await waitForHash(again, `#/files/${id}/list`, "the same user's file list after the restart");
  assert.match(await titleBarText(again), /ORVANE/);
  assert.equal((await storedUser(again)).id, id);
  assert.deepEqual(await codesSentTo(phone), [code], "no new code was needed");
  assert.deepEqual(await userIdsWith(phone), [id]);
});
