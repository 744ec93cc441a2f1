import { BridgeUnavailable, currentWindowLabel, invoke } from "./skiffBridge";

/** The page's own window: centre, minimise and close it through the shell's window commands. */
export class WindowControls {
  /** Label of the page's window, read from the bridge metadata when the object is made. */
  readonly label: string;

  constructor(label: string | undefined = currentWindowLabel()) {
    this.label = label ?? "";
  }

  private send(command: "center" | "minimize" | "close"): Promise<unknown> {
    if (this.label === "") return Promise.reject(new BridgeUnavailable());
    return invoke(`plugin:window|${command}`, { label: this.label });
  }

  center(): Promise<unknown> {
    return this.send("center");
  }

  minimize(): Promise<unknown> {
    return this.send("minimize");
  }

  close(): Promise<unknown> {
    return this.send("close");
  }
}
