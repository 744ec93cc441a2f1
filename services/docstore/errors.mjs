// Errors of the document store, answered as the store's JSON errors, and the checks
// of a request's shape that raise them.

export class StoreError extends Error {
  constructor(httpStatus, status, message) {
    super(message);
    this.httpStatus = httpStatus;
    this.status = status;
  }
}
export const invalid = (msg) => new StoreError(400, "INVALID_ARGUMENT", msg);
export const unsupported = (msg) =>
  new StoreError(501, "UNIMPLEMENTED", `${msg} is not supported by the local document store`);

export const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

export function onlyKeys(obj, allowed, what) {
  for (const k of Object.keys(obj)) {
    if (!allowed.includes(k)) throw unsupported(`${what} field "${k}"`);
  }
}
