import { describe, expect, test } from "vitest";
import { settingsScript } from "./devSettings";

describe("settingsScript", () => {
  test("defines a deeply frozen, read-only settings global that no value can break out of", () => {
    const settings = {
      cloud: { apiKey: "k", emulatorHost: "127.0.0.1:8080" },
      rootDocumentId: "</script><script>alert(1)</script>",
    };
    const script = settingsScript(JSON.stringify(settings));
    expect(script).not.toMatch(/<\/script/i);
    // eslint-disable-next-line @typescript-eslint/no-implied-eval -- evaluating the generated script is the test
    (new Function(script) as () => void)();
    const global = (window as unknown as { __ORVANE_SETTINGS__: typeof settings }).__ORVANE_SETTINGS__;
    expect(global).toEqual(settings);
    expect(Object.isFrozen(global)).toBe(true);
    expect(Object.isFrozen(global.cloud)).toBe(true);
    expect(() => {
      (window as unknown as Record<string, unknown>).__ORVANE_SETTINGS__ = {};
    }).toThrow();
  });

  test.each(["[]", "null", "3", "not json"])("rejects a settings file holding %s", (text) => {
    expect(() => settingsScript(text)).toThrow();
  });
});
