// Starts the local service stack once for the tests against the real peers and hands
// its settings and addresses to the test files.
import type { TestProject } from "vitest/node";
// @ts-expect-error -- plain JavaScript module of the local stack, without types
import { startStack as startUntypedStack } from "../../../services/stack.mjs";
import type { PageSettings } from "../../src/settings/pageSettings";
import type { StackInfo } from "./stack";

/** What these tests use of a started stack (see `startStack` in services/stack.mjs). */
interface LocalStack {
  settings: PageSettings;
  services: { docstore: { url: string }; sink: { url: string }; blob: { endpoint: string } };
  stop(): Promise<void>;
}
const startStack = startUntypedStack as (options: object) => Promise<LocalStack>;

export default async function setup(project: TestProject) {
  const stack = await startStack({});
  const info: StackInfo = {
    settings: stack.settings,
    docstoreUrl: stack.services.docstore.url,
    sinkUrl: stack.services.sink.url,
    blobEndpoint: stack.services.blob.endpoint,
  };
  project.provide("stack", info);
  return async () => {
    await stack.stop();
  };
}
