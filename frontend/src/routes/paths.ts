import { generatePath } from "react-router";

/** Hash routes of the page; the route table and the builders below both read them from here. */
export const RoutePaths = Object.freeze({
  START: "/",
  HOME: "/app/0/home",
  FILE_LIST: "/files/:pid/list",
  UPLOAD: "/files/:pid/up",
  SHARE: "/files/:id/share",
  SIGN_IN: "/usr/sign/in",
  SIGN_OUT: "/usr/sign/out",
} as const);

// The router percent-encodes each value. String() keeps an id that is not text (the signed-in
// user is read back from local storage unchecked) from making the router throw.
export function fileListPath(pid: string): string {
  return generatePath(RoutePaths.FILE_LIST, { pid: String(pid) });
}

export function uploadPath(pid: string): string {
  return generatePath(RoutePaths.UPLOAD, { pid: String(pid) });
}

export function sharePath(id: string): string {
  return generatePath(RoutePaths.SHARE, { id: String(id) });
}
