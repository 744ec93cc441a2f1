// The page frame in the real program, pointed at the local service stack
// through a settings file: the settings the page receives, where the start
// page leads, the centred window and the title bar.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startStack } from "../../../services/stack.mjs";
import { App, Home, waitFor, useDisplay } from "../lib/harness.mjs";
import { chooseInMenu, click, clickText, hash, openUserMenu, startSignedIn } from "../lib/ui.mjs";

const centred = (g) => Math.abs(g.x - (1280 - 1000) / 2) <= 1 && Math.abs(g.y - (1024 - 650) / 2) <= 1;

const display = useDisplay();

describe("orvane on the local stack", () => {
  let home;
  let stack;
  let app;
  before(async () => {
    home = new Home();
    stack = await startStack({ settingsFile: path.join(home.root, "settings.json"), log: () => {} });
    app = await App.launch(display, home, { extraEnv: { ORVANE_SETTINGS: stack.settingsFile } });
  });
  after(async () => {
    await app?.stop();
    await stack?.stop();
    home?.remove();
  });

  test("the page receives the settings file's values, frozen, and keeps them out of local storage", async () => {
    const seen = await app.session.execute(
      `const s = window.__ORVANE_SETTINGS__;
       return {
         sameToken: s.blob.sasToken === arguments[0],
         sameKey: s.cloud.apiKey === arguments[1],
         endpoint: s.blob.endpoint,
         emulator: s.cloud.emulatorHost,
         frozen: Object.isFrozen(s) && Object.isFrozen(s.blob) && Object.isFrozen(s.messaging),
         stored: JSON.stringify(Object.assign({}, localStorage)),
       };`,
      stack.settings.blob.sasToken,
      stack.settings.cloud.apiKey,
    );
    assert.equal(seen.sameToken, true);
    assert.equal(seen.sameKey, true);
    assert.equal(seen.endpoint, stack.settings.blob.endpoint);
    assert.equal(seen.emulator, stack.settings.cloud.emulatorHost);
    assert.equal(seen.frozen, true);
    for (const secret of [
      stack.settings.blob.sasToken,
      stack.settings.cloud.apiKey,
      stack.settings.messaging.accessToken,
    ]) {
      assert.ok(!seen.stored.includes(secret), "a secret reached local storage");
    }
  });

  test("a first start centres the window on the work area and goes to the sign-in page", async () => {
    await waitFor(async () => (await hash(app)) === "#/usr/sign/in", { what: "the sign-in route" });
    const g = display.geometry(app.window());
    // openbox's work area is the whole 1280 x 1024 screen here.
    assert.ok(Math.abs(g.x - (1280 - 1000) / 2) <= 1, `x ${g.x}`);
    assert.ok(Math.abs(g.y - (1024 - 650) / 2) <= 1, `y ${g.y}`);
    const bar = await app.session.execute("return document.querySelector('[data-testid=\"title-bar\"]') !== null");
    assert.equal(bar, false, "no title bar while nobody is signed in");
  });

  test("with a stored user a start passes home on to the user's file list with the title bar; its close button ends the program with 0", async () => {
    await startSignedIn(app, { id: "user-1", phoneNo: "+15550100" });
    await waitFor(async () => (await hash(app)) === "#/files/user-1/list", { what: "the file list route" });
    const title = await waitFor(
      () =>
        app.session.execute("const b = document.querySelector('[data-testid=\"title-bar\"]'); return b && b.innerText"),
      { what: "the title bar" },
    );
    assert.match(title, /ORVANE/);
    await click(app, 'button[aria-label="close"]');
    assert.equal(await app.exitCode(15000), 0);
  });
});

describe("a signed-in user in the real program", () => {
  let home;
  let app;
  const position = () => display.geometry(app.window());
  const moveAway = async () => {
    display.x(["xdotool", "windowmove", app.window(), "20", "30"], { check: true });
    await waitFor(() => position().x === 20 && position().y === 30, { what: "the window to move" });
  };
  const fileList = async () => {
    await waitFor(async () => (await hash(app)) === "#/files/user-2/list", { what: "the file list route" });
    await waitFor(() => app.session.execute("return document.querySelector('[data-testid=\"title-bar\"]') !== null"), {
      what: "the title bar",
    });
  };
  before(async () => {
    home = new Home();
    app = await App.launch(display, home);
    await startSignedIn(app, { id: "user-2", phoneNo: "+15550101" });
    await fileList();
  });
  after(async () => {
    await app?.stop();
    home?.remove();
  });

  test("a theme change reloads the page at the same route in the dark theme, without centring the window", async () => {
    await moveAway();
    await openUserMenu(app);
    await clickText(app, "Dark Theme");
    await waitFor(() => app.session.execute("return localStorage.getItem('orvane.theme') === 'dark'"), {
      what: "the stored theme",
    });
    await waitFor(
      () => app.session.execute("return getComputedStyle(document.body).backgroundColor === 'rgb(18, 18, 18)'"),
      { what: "the dark background" },
    );
    await fileList();
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual([position().x, position().y], [20, 30], "the window was moved by the reload");
  });

  test('"Cancel" on the sign-out page centres the window again and returns to the file list', async () => {
    await moveAway();
    await openUserMenu(app);
    await chooseInMenu(app, "Sign Out");
    await waitFor(async () => (await hash(app)) === "#/usr/sign/out", { what: "the sign-out page" });
    await clickText(app, "Cancel");
    await fileList();
    await waitFor(() => centred(position()), { what: "the window to be centred" });
  });

  test("signing out shows the sign-in page in a centred window, forgets the user and keeps the theme", async () => {
    await moveAway();
    await openUserMenu(app);
    await chooseInMenu(app, "Sign Out");
    await waitFor(async () => (await hash(app)) === "#/usr/sign/out", { what: "the sign-out page" });
    await clickText(app, "Sign Out");
    await waitFor(async () => (await hash(app)) === "#/usr/sign/in", { what: "the sign-in page" });
    await waitFor(() => centred(position()), { what: "the window to be centred" });
    const stored = await app.session.execute(
      "return [localStorage.getItem('orvane.softuser'), localStorage.getItem('orvane.theme'), " +
        "document.querySelector('[data-testid=\"title-bar\"]') !== null]",
    );
    assert.deepEqual(stored, [null, "dark", false]);
  });
});
