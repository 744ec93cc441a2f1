// The settings the local stack writes, and the two settings files kept here, hold exactly the
// fields of the settings shape that the app validates with (config/page-settings.json): every
// required field, optional ones only where the shape has them, and text everywhere.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { DEFAULTS_FILE, defaultSettings, localSettings } from "../settings.mjs";

const shape = JSON.parse(fs.readFileSync(new URL("../../config/page-settings.json", import.meta.url), "utf8"));

// What is wrong with `settings` for the shape, as "path: problem" lines.
function problems(settings) {
  const found = [];
  const checkFields = (holder, fields, prefix) => {
    for (const field of fields) {
      const path = prefix + field.name;
      if (!Object.hasOwn(holder, field.name)) {
        if (!field.optional) found.push(`${path}: missing`);
      } else if (typeof holder[field.name] !== "string" || holder[field.name] === "") {
        found.push(`${path}: not text`);
      }
    }
    for (const name of Object.keys(holder)) {
      if (!fields.some((f) => f.name === name)) found.push(`${prefix}${name}: not in the shape`);
    }
  };
  const groups = new Map(shape.groups.map((g) => [g.name, g]));
  for (const [name, group] of groups) {
    const value = settings[name];
    if (value === null || typeof value !== "object" || Array.isArray(value)) found.push(`${name}: not an object`);
    else checkFields(value, group.fields, `${name}.`);
  }
  const top = Object.fromEntries(Object.entries(settings).filter(([name]) => !groups.has(name)));
  checkFields(top, shape.fields, "");
  return found;
}

describe("the settings shape", () => {
  it("finds what a changed writer would get wrong", () => {
    const good = defaultSettings();
    const without = (object, name) => {
      const copy = { ...object };
      delete copy[name];
      return copy;
    };
    assert.deepEqual(problems(good), []);
    assert.deepEqual(problems({ ...good, cloud: without(good.cloud, "emulatorHost") }), []);
    const cases = [
      [{ ...good, messaging: without(good.messaging, "accessToken") }, ["messaging.accessToken: missing"]],
      [without(good, "rootDocumentId"), ["rootDocumentId: missing"]],
      [{ ...good, blob: { ...good.blob, region: "eu" } }, ["blob.region: not in the shape"]],
      [{ ...good, extra: "x" }, ["extra: not in the shape"]],
      [{ ...good, cloud: { ...good.cloud, apiKey: 5 } }, ["cloud.apiKey: not text"]],
      [{ ...good, blob: "storage" }, ["blob: not an object"]],
    ];
    for (const [settings, expected] of cases) assert.deepEqual(problems(settings), expected);
  });

  it("holds for what the local stack writes", () => {
    const written = localSettings({
      docstorePort: 1,
      blobEndpoint: "http://127.0.0.1:2/devstoreaccount1",
      sasToken: "sv=2025-07-05&sig=x",
      sinkPort: 3,
      accessToken: "token",
    });
    assert.deepEqual(problems(written), []);
    assert.deepEqual(problems(defaultSettings()), []);
  });

  for (const file of [DEFAULTS_FILE, fileURLToPath(new URL("../settings.example.json", import.meta.url))]) {
    it(`holds for ${path.basename(file)}`, () => {
      assert.deepEqual(problems(JSON.parse(fs.readFileSync(file, "utf8"))), []);
    });
  }
});
