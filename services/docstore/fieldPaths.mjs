// Field paths: parsed from the wire's text form, and followed into a document's fields.

import { invalid } from "./errors.mjs";

const PLAIN_SEGMENT = /^[A-Za-z_][A-Za-z_0-9]*/;

// Parses a field path: dot-separated segments, each a plain identifier or a
// backtick-quoted text in which "\" escapes the next character.
export function parseFieldPath(text) {
  if (typeof text !== "string" || text === "") throw invalid("empty field path");
  const segments = [];
  let i = 0;
  for (;;) {
    if (text[i] === "`") {
      let seg = "";
      i += 1;
      for (;;) {
        if (i >= text.length) throw invalid(`unterminated quote in field path ${text}`);
        const c = text[i];
        if (c === "\\") {
          if (i + 1 >= text.length) throw invalid(`dangling escape in field path ${text}`);
          seg += text[i + 1];
          i += 2;
        } else if (c === "`") {
          i += 1;
          break;
        } else {
          seg += c;
          i += 1;
        }
      }
      if (seg === "") throw invalid(`empty segment in field path ${text}`);
      segments.push(seg);
    } else {
      const m = PLAIN_SEGMENT.exec(text.slice(i));
      if (!m) throw invalid(`field path ${text} has a segment that must be quoted with backticks`);
      segments.push(m[0]);
      i += m[0].length;
    }
    if (i === text.length) return segments;
    if (text[i] !== ".") throw invalid(`malformed field path ${text}`);
    i += 1;
  }
}

export const isPrefix = (a, b) => a.length <= b.length && a.every((s, i) => s === b[i]);

// The value at `segments` in `fields`, or undefined.
export function getPath(fields, segments) {
  let cur = { mapValue: { fields } };
  for (const s of segments) {
    if (!cur.mapValue || !Object.hasOwn(cur.mapValue.fields, s)) return undefined;
    cur = cur.mapValue.fields[s];
  }
  return cur;
}

// Sets the value at `segments`, making the maps on the way.
export function setPath(fields, segments, value) {
  let cur = fields;
  for (const s of segments.slice(0, -1)) {
    if (!cur[s] || !cur[s].mapValue) cur[s] = { mapValue: { fields: {} } };
    cur = cur[s].mapValue.fields;
  }
  cur[segments[segments.length - 1]] = value;
}

// Removes the value at `segments`, if there is one.
export function deletePath(fields, segments) {
  let cur = fields;
  for (const s of segments.slice(0, -1)) {
    if (!cur[s] || !cur[s].mapValue) return;
    cur = cur[s].mapValue.fields;
  }
  delete cur[segments[segments.length - 1]];
}
