// Document names: a database's prefix and the path of collections and documents under it.

import { invalid } from "./errors.mjs";

// Splits a full document name into its database prefix and its path segments.
export function splitName(name, db) {
  const prefix = `${db}/documents/`;
  if (typeof name !== "string" || !name.startsWith(prefix)) {
    throw invalid(`document name ${JSON.stringify(name)} does not belong to ${db}`);
  }
  const segments = name.slice(prefix.length).split("/");
  if (segments.length % 2 !== 0) throw invalid(`${name} is not a document name`);
  for (const s of segments) {
    if (s === "" || s === "." || s === ".." || /^__.*__$/.test(s)) throw invalid(`invalid path segment in ${name}`);
    if (Buffer.byteLength(s) > 1500) throw invalid(`path segment too long in ${name}`);
  }
  return segments;
}
