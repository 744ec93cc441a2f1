/** Hash routes of the page. */
export const RoutePaths = Object.freeze({
  START: "/",
  HOME: "/app/0/home",
  FILE_LIST: "/files/:pid/list",
  UPLOAD: "/files/:pid/up",
  SHARE: "/files/:id/share",
  SIGN_IN: "/usr/sign/in",
  SIGN_OUT: "/usr/sign/out",
} as const);

export function fileListPath(pid: string): string {
  return `/files/${encodeURIComponent(pid)}/list`;
}

export function uploadPath(pid: string): string {
  return `/files/${encodeURIComponent(pid)}/up`;
}

export function sharePath(id: string): string {
  return `/files/${encodeURIComponent(id)}/share`;
}
