import { afterEach, describe, expect, test } from "vitest";
import { installBridge, refusal, removeBridge } from "../testing/testBridge";
import { BridgeUnavailable } from "./skiffBridge";
import { WindowControls } from "./windowControls";

afterEach(removeBridge);

describe("WindowControls", () => {
  test("takes the label from the bridge metadata and sends nothing when made", () => {
    const invoke = installBridge("main");
    expect(new WindowControls().label).toBe("main");
    expect(invoke).not.toHaveBeenCalled();
  });

  test.each(["center", "minimize", "close"] as const)(
    "%s sends plugin:window|%s with exactly {label} and no options",
    async (op) => {
      const invoke = installBridge("second", () => Promise.resolve(`${op} done`));
      await expect(new WindowControls()[op]()).resolves.toBe(`${op} done`);
      expect(invoke.mock.calls).toEqual([[`plugin:window|${op}`, { label: "second" }]]);
    },
  );

  test("a refused command rejects with the shell's error text", async () => {
    installBridge("main", () => refusal("Command plugin:window|close not allowed by ACL"));
    await expect(new WindowControls().close()).rejects.toBe("Command plugin:window|close not allowed by ACL");
  });

  test("without a bridge every command rejects", async () => {
    const controls = new WindowControls();
    expect(controls.label).toBe("");
    await expect(controls.center()).rejects.toBeInstanceOf(BridgeUnavailable);
  });
});
