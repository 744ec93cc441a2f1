// Files in the real program on the local stack: a signed-in user uploads a small file and
// one of several blocks through the page's file input, finds both in the list newest first,
// and follows a download link, which the shell saves into the Downloads folder while the
// window keeps showing the list.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startStack } from "../../../services/stack.mjs";
import { App, Home, waitFor, useDisplay } from "../lib/harness.mjs";
import { click, hash, sendKeys, startSignedIn } from "../lib/ui.mjs";

// Types a file's path into the page's file input (WebDriver's way of picking a file).
async function pickFile(app, file) {
  await waitFor(() => app.session.findCss("input[type=file]"), { what: "the file input" });
  await sendKeys(app, "input[type=file]", file);
}

// A user record in the document store, written over its REST interface.
async function createUser(stack, id, phoneNo) {
  const { cloud, rootDocumentId } = stack.settings;
  const documents = `projects/${cloud.projectId}/databases/(default)/documents`;
  const fields = {
    contactName: { stringValue: "" },
    phoneNo: { stringValue: phoneNo },
    createOn: { integerValue: String(Date.now()) },
    updateOn: { integerValue: "0" },
    lastActive: { integerValue: String(Date.now()) },
  };
  const res = await fetch(`${stack.services.docstore.url}/v1/${documents}:commit`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({
      writes: [{ update: { name: `${documents}/ORVANE/${rootDocumentId}/APP_USERS/${id}`, fields } }],
    }),
  });
  assert.equal(res.status, 200, await res.text());
  return { id, contactName: "", phoneNo, createOn: 1, updateOn: 0, lastActive: 1 };
}

// The table as the user reads it: name, date and size of each row.
const rows = (app) =>
  app.session.execute(
    `return [...document.querySelectorAll('tbody tr')].map(
       (r) => [...r.querySelectorAll('th, td')].slice(0, 3).map((c) => c.innerText.trim()));`,
  );

const display = useDisplay();

describe("a signed-in user's files in the real program", () => {
  let home;
  let stack;
  let app;
  let user;
  const small = { name: "Field Notes (v2).txt", stored: "field-notes-v2.txt", bytes: crypto.randomBytes(1500) };
  const large = {
    name: "Survey Photo.JPG",
    stored: "survey-photo.jpg",
    bytes: crypto.randomBytes(2 * 1_048_576 + 1234),
  };

  before(async () => {
    home = new Home();
    stack = await startStack({ settingsFile: path.join(home.root, "settings.json"), log: () => {} });
    app = await App.launch(display, home, { extraEnv: { ORVANE_SETTINGS: stack.settingsFile } });
    user = await createUser(stack, "E2eFilesUser00000001", "+15550301");
    await startSignedIn(app, user);
    await waitFor(async () => (await hash(app)) === `#/files/${user.id}/list`, { what: "the file list" });
    const picked = path.join(home.root, "picked");
    fs.mkdirSync(picked);
    for (const f of [small, large]) {
      f.path = path.join(picked, f.name);
      fs.writeFileSync(f.path, f.bytes);
    }
  });
  after(async () => {
    await app?.stop();
    await stack?.stop();
    home?.remove();
  });

  test("files picked through the input are uploaded and listed newest first with their sizes", async () => {
    for (const [i, f] of [small, large].entries()) {
      await waitFor(
        () =>
          app.session.execute(
            "return [...document.querySelectorAll('button')].some((b) => b.innerText.trim() === 'ADD')",
          ),
        {
          what: "the Add button",
        },
      );
      await app.session.execute(
        "[...document.querySelectorAll('button')].find((b) => b.innerText.trim() === 'ADD').setAttribute('data-e2e', 'add')",
      );
      await click(app, '[data-e2e="add"]');
      await waitFor(async () => (await hash(app)) === `#/files/${user.id}/up`, { what: "the upload page" });
      await pickFile(app, f.path);
      // Back on the list once the record is saved, with the new file on top.
      await waitFor(async () => (await hash(app)) === `#/files/${user.id}/list`, {
        what: "the list after the upload",
        timeoutMs: 60000,
      });
      await waitFor(async () => (await rows(app)).length === i + 1, { what: `${i + 1} listed files` });
    }
    const listed = await rows(app);
    assert.deepEqual(
      listed.map(([name, , size]) => [name, size]),
      [
        [large.name, "2 MB"],
        [small.name, "1.46 KB"],
      ],
    );
    for (const [, date] of listed) assert.match(date, /^\d\d-\d\d-\d{4} \d{1,2}:\d\d$/);
  });

  test("download links save each file under its own name into Downloads, byte for byte; the list stays", async () => {
    const origin = await app.session.execute("return location.origin");
    for (const f of [small, large]) {
      const index = (await rows(app)).findIndex(([name]) => name === f.name);
      assert.ok(index >= 0);
      await click(app, `tbody tr:nth-child(${index + 1}) a`);
      const saved = path.join(home.downloads, f.stored);
      await waitFor(() => fs.existsSync(saved) && fs.readFileSync(saved).equals(f.bytes), {
        what: `${saved} with the file's bytes`,
        timeoutMs: 30000,
      });
      assert.equal(await hash(app), `#/files/${user.id}/list`);
      assert.equal(await app.session.execute("return location.origin"), origin);
    }
    // Nothing else landed there: no name carrying the address or its token.
    await waitFor(() => fs.readdirSync(home.downloads).length === 2, { what: "only the two files in Downloads" });
    assert.deepEqual(fs.readdirSync(home.downloads).sort(), [small.stored, large.stored].sort());
    assert.equal((await rows(app)).length, 2);
  });
});
