// Acting on the page of the real program the way a user does: real pointer clicks
// through the X server, typing through WebDriver's element commands.
import assert from "node:assert/strict";

import { waitFor } from "./harness.mjs";

export const hash = (app) => app.session.execute("return location.hash");

export async function waitForHash(app, wanted, what = `route ${wanted}`) {
  const test = typeof wanted === "string" ? (h) => h === wanted : (h) => wanted.test(h);
  return waitFor(
    async () => {
      const h = await hash(app);
      return test(h) ? h : false;
    },
    { what, timeoutMs: 20000 },
  );
}

// Stores `user` as the signed-in user and reloads the page at "/"; resolves once the
// reloaded document is there. The old document sees the hash change first and may route
// on by itself before the reload replaces it, so a route alone does not tell them apart.
export async function startSignedIn(app, user) {
  await app.session.execute(
    "window.__beforeReload = true; localStorage.setItem('orvane.softuser', arguments[0]); location.hash = '#/'; location.reload();",
    JSON.stringify(user),
  );
  await waitFor(() => app.session.execute("return document.readyState !== 'loading' && !window.__beforeReload"), {
    what: "the reloaded page",
    timeoutMs: 20000,
  });
}

// A real pointer click (through the X server) in the middle of the element.
export async function click(app, selector) {
  const r = await app.session.execute(
    "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x, r.y, r.width, r.height];",
    selector,
  );
  const g = app.display.geometry(app.window());
  const x = Math.round(g.x + r[0] + r[2] / 2);
  const y = Math.round(g.y + r[1] + r[3] / 2);
  app.display.x(["xdotool", "mousemove", String(x), String(y), "click", "1"], { check: true });
}

// Marks the first element that `finder` (a function body returning an element or
// null) finds once it is there, and gives a selector for it.
async function mark(app, finder, what, ...args) {
  const marker = `e2e-${Math.random().toString(36).slice(2)}`;
  const found = await waitFor(
    () =>
      app.session.execute(
        `const el = (() => { ${finder} })();
         if (el) el.setAttribute('data-e2e', arguments[arguments.length - 1]);
         return !!el;`,
        ...args,
        marker,
      ),
    { what, timeoutMs: 20000 },
  );
  assert.ok(found);
  return `[data-e2e="${marker}"]`;
}

const visible = "(e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden'";

// Clicks the visible, enabled link, button or list item whose text is exactly `text`.
export async function clickText(app, text) {
  const selector = await mark(
    app,
    `return [...document.querySelectorAll('a, button, [role=button], li')].find(
       (e) => e.textContent.trim() === arguments[0] && (${visible})(e) && !e.disabled) ?? null;`,
    `"${text}" on the page`,
    text,
  );
  await click(app, selector);
}

// The selector of the input of the text field labelled `label`.
export function fieldByLabel(app, label) {
  return mark(
    app,
    `const l = [...document.querySelectorAll('label')].find(
       (e) => e.textContent.replace(/\\s*\\*$/, '').trim() === arguments[0] && (${visible})(e));
     const input = l && (document.getElementById(l.htmlFor) ?? l.parentElement.querySelector('input'));
     return input && !input.disabled ? input : null;`,
    `the field "${label}"`,
    label,
  );
}

async function elementOf(app, selector) {
  return app.session.findCss(selector);
}

// Types `text` into the element (WebDriver element send keys; for a file input it
// sets the file without a dialog).
export async function sendKeys(app, selector, text) {
  const element = await elementOf(app, selector);
  await app.session.cmd("POST", `/element/${Object.values(element)[0]}/value`, { text });
}

// Focuses the field labelled `label` and types `text` into it.
export async function typeInto(app, label, text) {
  const selector = await fieldByLabel(app, label);
  await click(app, selector);
  await sendKeys(app, selector, text);
}

// Opens the user menu and waits until its entries have finished appearing.
export async function openUserMenu(app) {
  await click(app, 'button[aria-label="user"]');
  await waitFor(
    () =>
      app.session.execute(
        `const menu = document.getElementById('menu-appbar');
         const paper = menu && menu.querySelector('.MuiPaper-root');
         return !!paper && getComputedStyle(menu).visibility !== 'hidden' &&
           getComputedStyle(paper).opacity === '1' && getComputedStyle(paper).transform === 'none';`,
      ),
    { what: "the user menu" },
  );
}

// Chooses an entry of the open user menu and waits until the menu has gone.
export async function chooseInMenu(app, text) {
  await clickText(app, text);
  await waitFor(
    () =>
      app.session.execute(
        "const m = document.getElementById('menu-appbar'); return !m || getComputedStyle(m).visibility === 'hidden';",
      ),
    { what: "the user menu to close" },
  );
}
