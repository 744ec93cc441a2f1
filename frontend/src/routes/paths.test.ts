import { matchRoutes } from "react-router";
import { expect, test } from "vitest";
import { fileListPath, RoutePaths, sharePath, uploadPath } from "./paths";

const builders = [
  ["FILE_LIST", fileListPath, "pid"],
  ["UPLOAD", uploadPath, "pid"],
  ["SHARE", sharePath, "id"],
] as const;

test.each(builders)("%s: a built address matches its route and gives the id back", (name, build, key) => {
  for (const id of ["K3zqW8pLm2Vn5RtY7uBx", "a/b", "100% sure?", "#top", "dossier été"]) {
    const path = build(id);
    expect(path).not.toMatch(/[ #?]/);
    // As the router reads a hash route for useParams.
    expect(matchRoutes([{ path: RoutePaths[name] }], path)?.[0]?.params[key]).toBe(id);
  }
});

test("an id that is not text (a stored user read back unchecked) is written out, not thrown on", () => {
  expect(fileListPath(undefined as never)).toBe("/files/undefined/list");
  expect(uploadPath(42 as never)).toBe("/files/42/up");
});
