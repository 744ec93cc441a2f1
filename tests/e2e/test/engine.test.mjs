// Start-up without a usable browser engine, and the automation switch.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { App, Child, Home, artifacts, binary, sleep, waitFor, useDisplay } from "../lib/harness.mjs";

const display = useDisplay();

test("without the engine: the error dialog, its link opened by the default handler, then 101 and the text", async () => {
  const home = new Home();
  home.installLinkRecorder();
  const empty = path.join(home.root, "no-engine");
  fs.mkdirSync(empty);
  const child = new Child([binary], {
    env: { ...process.env, ...home.env(), DISPLAY: display.name, SKIFF_ENGINE_DIR: empty },
  });
  try {
    const dialog = await waitFor(() => display.windows("Error")[0], { what: 'the dialog "Error"' });
    await sleep(300);
    display.screenshot(path.join(artifacts, "missing-engine.png"));
    assert.equal(display.windows("orvane").length, 0, "no window of the app");
    // The focus starts on OK; Tab reaches the link, Enter follows it.
    display.x(["xdotool", "key", "Tab", "Return"]);
    await waitFor(() => home.openedLinks().length > 0, { what: "the link to open" });
    assert.deepEqual(home.openedLinks(), ["https://webkitgtk.org/"]);
    await sleep(300);
    assert.deepEqual(display.windows("Error"), [dialog], "the dialog stays open");
    display.x(["xdotool", "key", "Escape"]);
    const result = await child.wait(15000);
    assert.equal(result.code, 101);
    assert.equal(
      result.stderr,
      "Failed to setup app: runtime error: Could not find the webview runtime, make sure it is installed\n",
    );
  } finally {
    await child.kill();
    home.remove();
  }
});

test('the automation switch counts only as exactly "true"', async () => {
  for (const value of ["TRUE", "1", "true "]) {
    const home = new Home();
    try {
      await assert.rejects(
        App.launch(display, home, { extraEnv: { SKIFF_AUTOMATION: value }, sessionTimeoutMs: 5000 }),
        /session not created|timeout|aborted/i,
        value,
      );
    } finally {
      home.remove();
    }
  }
});
