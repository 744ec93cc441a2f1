// Local document-store emulator: the part of the document store's REST API
// that the lite web client uses (commit, batchGet, runQuery), answered with
// the store's own semantics. Requests outside that part are refused with a
// 400 or 501 JSON error rather than answered approximately.
//
//   POST /v1/projects/{p}/databases/{d}/documents:commit
//   POST /v1/projects/{p}/databases/{d}/documents:batchGet
//   POST /v1/projects/{p}/databases/{d}/documents[/{doc path}]:runQuery
//   DELETE /emulator/v1/projects/{p}/databases/{d}/documents   (wipe, for tests)
//   GET /                                                       (health)
//
// With a data folder the documents are kept in <dir>/documents.json, replaced
// atomically after every accepted commit, and loaded again at start.

import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { applyCors, answerPreflight, makeOriginCheck } from "./cors.mjs";
import { closeServer, listen, readBody, runIfMain, sendJson } from "./http.mjs";

const BODY_LIMIT = 16 * 1024 * 1024;
const MAX_DEPTH = 20;
const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

class StoreError extends Error {
  constructor(httpStatus, status, message) {
    super(message);
    this.httpStatus = httpStatus;
    this.status = status;
  }
}
const invalid = (msg) => new StoreError(400, "INVALID_ARGUMENT", msg);
const unsupported = (msg) =>
  new StoreError(501, "UNIMPLEMENTED", `${msg} is not supported by the local document store`);

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

function onlyKeys(obj, allowed, what) {
  for (const k of Object.keys(obj)) {
    if (!allowed.includes(k)) throw unsupported(`${what} field "${k}"`);
  }
}

// ---------------------------------------------------------------- field paths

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

const isPrefix = (a, b) => a.length <= b.length && a.every((s, i) => s === b[i]);

// ---------------------------------------------------------------- values

const TIMESTAMP = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:\d{2})$/i;

function parseTimestamp(text) {
  const m = typeof text === "string" ? TIMESTAMP.exec(text) : null;
  if (!m) throw invalid(`invalid timestamp ${JSON.stringify(text)}`);
  const [, y, mo, d, h, mi, s, frac = "", zone] = m;
  let ms = Date.UTC(+y, +mo - 1, +d, +h, +mi, +s);
  const check = new Date(ms);
  if (check.getUTCDate() !== +d || check.getUTCMonth() !== +mo - 1 || +h > 23 || +mi > 59 || +s > 59) {
    throw invalid(`invalid timestamp ${text}`);
  }
  if (zone.toUpperCase() !== "Z") {
    const sign = zone[0] === "-" ? -1 : 1;
    ms -= sign * (Number(zone.slice(1, 3)) * 60 + Number(zone.slice(4, 6))) * 60000;
  }
  const seconds = Math.floor(ms / 1000);
  if (seconds < -62135596800 || seconds > 253402300799) throw invalid(`timestamp out of range: ${text}`);
  return { seconds, nanos: Number(frac.padEnd(9, "0")) };
}

const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

// Checks one value of the wire format and returns its canonical form.
function normalizeValue(value, depth, inArray, db) {
  if (depth > MAX_DEPTH) throw invalid("value nested too deeply");
  if (!isObject(value)) throw invalid("a value must be an object");
  const keys = Object.keys(value);
  if (keys.length !== 1) throw invalid(`a value must have exactly one type, got ${JSON.stringify(keys)}`);
  const type = keys[0];
  const x = value[type];
  switch (type) {
    case "nullValue":
      if (x !== null && x !== "NULL_VALUE") throw invalid("nullValue must be null");
      return { nullValue: null };
    case "booleanValue":
      if (typeof x !== "boolean") throw invalid("booleanValue must be true or false");
      return { booleanValue: x };
    case "integerValue": {
      let n;
      if (typeof x === "string" && /^-?\d+$/.test(x)) n = BigInt(x);
      else if (typeof x === "number" && Number.isSafeInteger(x)) n = BigInt(x);
      else throw invalid(`invalid integerValue ${JSON.stringify(x)}`);
      if (n < INT64_MIN || n > INT64_MAX) throw invalid(`integerValue out of 64-bit range: ${x}`);
      return { integerValue: n.toString() };
    }
    case "doubleValue": {
      if (typeof x === "number") return { doubleValue: x };
      if (x === "NaN" || x === "Infinity" || x === "-Infinity") return { doubleValue: x };
      if (typeof x === "string" && x.trim() !== "" && Number.isFinite(Number(x))) return { doubleValue: Number(x) };
      throw invalid(`invalid doubleValue ${JSON.stringify(x)}`);
    }
    case "timestampValue":
      parseTimestamp(x);
      return { timestampValue: x };
    case "stringValue":
      if (typeof x !== "string") throw invalid("stringValue must be a string");
      return { stringValue: x };
    case "bytesValue":
      if (typeof x !== "string" || !BASE64.test(x)) throw invalid("bytesValue must be base64 text");
      return { bytesValue: x };
    case "referenceValue":
      if (typeof x !== "string") throw invalid("referenceValue must be a string");
      splitName(x, db);
      return { referenceValue: x };
    case "geoPointValue": {
      if (!isObject(x)) throw invalid("geoPointValue must be an object");
      onlyKeys(x, ["latitude", "longitude"], "geoPointValue");
      const latitude = x.latitude ?? 0;
      const longitude = x.longitude ?? 0;
      if (
        typeof latitude !== "number" ||
        latitude < -90 ||
        latitude > 90 ||
        typeof longitude !== "number" ||
        longitude < -180 ||
        longitude > 180
      ) {
        throw invalid("invalid geoPointValue");
      }
      return { geoPointValue: { latitude, longitude } };
    }
    case "arrayValue": {
      if (inArray) throw invalid("an array cannot directly contain another array");
      if (!isObject(x)) throw invalid("arrayValue must be an object");
      onlyKeys(x, ["values"], "arrayValue");
      const values = x.values ?? [];
      if (!Array.isArray(values)) throw invalid("arrayValue.values must be a list");
      return { arrayValue: { values: values.map((v) => normalizeValue(v, depth + 1, true, db)) } };
    }
    case "mapValue": {
      if (!isObject(x)) throw invalid("mapValue must be an object");
      onlyKeys(x, ["fields"], "mapValue");
      const fields = normalizeFields(x.fields ?? {}, depth + 1, db);
      if (fields.__type__ && fields.__type__.stringValue === "__vector__") throw unsupported("a vector value");
      return { mapValue: { fields } };
    }
    default:
      throw unsupported(`value type "${type}"`);
  }
}

// The store refuses empty names and names that begin and end with "__" (reserved for
// its own use, "__name__" among them; "__proto__" would also be lost in a plain object).
const RESERVED_NAME = /^__.*__$/s;

function checkFieldName(name) {
  if (name === "") throw invalid("empty field name");
  if (RESERVED_NAME.test(name)) {
    throw invalid(`field name ${JSON.stringify(name.slice(0, 64))} is reserved: names may not begin and end with "__"`);
  }
}

function normalizeFields(fields, depth, db) {
  if (!isObject(fields)) throw invalid("fields must be an object");
  const out = {};
  for (const [k, v] of Object.entries(fields)) {
    checkFieldName(k);
    out[k] = normalizeValue(v, depth, false, db);
  }
  return out;
}

const TYPE_RANK = {
  nullValue: 0,
  booleanValue: 1,
  integerValue: 2,
  doubleValue: 2,
  timestampValue: 3,
  stringValue: 4,
  bytesValue: 5,
  referenceValue: 6,
  geoPointValue: 7,
  arrayValue: 8,
  mapValue: 9,
};

const sign = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
const compareUtf8 = (a, b) => (a === b ? 0 : Buffer.compare(Buffer.from(a, "utf8"), Buffer.from(b, "utf8")));

function numberOf(v) {
  if ("integerValue" in v) return { int: BigInt(v.integerValue) };
  const d = v.doubleValue;
  return { dbl: typeof d === "string" ? Number(d) : d };
}

// Integers and doubles form one numeric order, exact for 64-bit integers;
// NaN comes before every other number, and -0 equals 0.
function compareNumbers(a, b) {
  const x = numberOf(a);
  const y = numberOf(b);
  if ("int" in x && "int" in y) return sign(x.int, y.int);
  if ("dbl" in x && "dbl" in y) {
    if (Number.isNaN(x.dbl)) return Number.isNaN(y.dbl) ? 0 : -1;
    if (Number.isNaN(y.dbl)) return 1;
    return sign(x.dbl, y.dbl);
  }
  if ("int" in x) return -compareIntDouble(y.dbl, x.int);
  return compareIntDouble(x.dbl, y.int);
}

// Compares a double with a 64-bit integer (double first).
function compareIntDouble(d, i) {
  if (Number.isNaN(d)) return -1;
  if (d === Infinity) return 1;
  if (d === -Infinity) return -1;
  const floor = BigInt(Math.floor(d));
  if (Number.isInteger(d)) return sign(floor, i);
  return floor < i ? -1 : 1;
}

function compareTimestamps(a, b) {
  const x = parseTimestamp(a);
  const y = parseTimestamp(b);
  return sign(x.seconds, y.seconds) || sign(x.nanos, y.nanos);
}

function compareReferences(a, b) {
  const x = a.split("/");
  const y = b.split("/");
  for (let i = 0; i < Math.min(x.length, y.length); i += 1) {
    const c = compareUtf8(x[i], y[i]);
    if (c) return c;
  }
  return sign(x.length, y.length);
}

// The store's total order of values: by type rank first, then within the type.
export function compareValues(a, b) {
  const ta = Object.keys(a)[0];
  const tb = Object.keys(b)[0];
  const ra = TYPE_RANK[ta];
  const rb = TYPE_RANK[tb];
  if (ra !== rb) return sign(ra, rb);
  switch (ra) {
    case 0:
      return 0;
    case 1:
      return sign(a.booleanValue, b.booleanValue);
    case 2:
      return compareNumbers(a, b);
    case 3:
      return compareTimestamps(a.timestampValue, b.timestampValue);
    case 4:
      return compareUtf8(a.stringValue, b.stringValue);
    case 5:
      return Buffer.compare(Buffer.from(a.bytesValue, "base64"), Buffer.from(b.bytesValue, "base64"));
    case 6:
      return compareReferences(a.referenceValue, b.referenceValue);
    case 7:
      return (
        sign(a.geoPointValue.latitude, b.geoPointValue.latitude) ||
        sign(a.geoPointValue.longitude, b.geoPointValue.longitude)
      );
    case 8: {
      const x = a.arrayValue.values;
      const y = b.arrayValue.values;
      for (let i = 0; i < Math.min(x.length, y.length); i += 1) {
        const c = compareValues(x[i], y[i]);
        if (c) return c;
      }
      return sign(x.length, y.length);
    }
    default: {
      const fa = a.mapValue.fields;
      const fb = b.mapValue.fields;
      const ka = Object.keys(fa).sort(compareUtf8);
      const kb = Object.keys(fb).sort(compareUtf8);
      for (let i = 0; i < Math.min(ka.length, kb.length); i += 1) {
        const c = compareUtf8(ka[i], kb[i]) || compareValues(fa[ka[i]], fb[kb[i]]);
        if (c) return c;
      }
      return sign(ka.length, kb.length);
    }
  }
}

const isNaNValue = (v) => "doubleValue" in v && Number.isNaN(numberOf(v).dbl);

// ---------------------------------------------------------------- names

// Splits a full document name into its database prefix and its path segments.
function splitName(name, db) {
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

// ---------------------------------------------------------------- the store

function timeSource() {
  let last = 0n;
  return () => {
    let micros = BigInt(Date.now()) * 1000n;
    if (micros <= last) micros = last + 1n;
    last = micros;
    const iso = new Date(Number(micros / 1000n)).toISOString();
    return `${iso.slice(0, 23)}${String(micros % 1000n).padStart(3, "0")}Z`;
  };
}

function getPath(fields, segments) {
  let cur = { mapValue: { fields } };
  for (const s of segments) {
    if (!cur.mapValue || !Object.hasOwn(cur.mapValue.fields, s)) return undefined;
    cur = cur.mapValue.fields[s];
  }
  return cur;
}

function setPath(fields, segments, value) {
  let cur = fields;
  for (const s of segments.slice(0, -1)) {
    if (!cur[s] || !cur[s].mapValue) cur[s] = { mapValue: { fields: {} } };
    cur = cur[s].mapValue.fields;
  }
  cur[segments[segments.length - 1]] = value;
}

function deletePath(fields, segments) {
  let cur = fields;
  for (const s of segments.slice(0, -1)) {
    if (!cur[s] || !cur[s].mapValue) return;
    cur = cur[s].mapValue.fields;
  }
  delete cur[segments[segments.length - 1]];
}

// Fails when the update carries a field that no mask path selects.
function checkCoveredByMask(fields, mask, prefix = []) {
  for (const [k, v] of Object.entries(fields)) {
    const p = [...prefix, k];
    if (mask.some((m) => isPrefix(m, p))) continue;
    if (v.mapValue && mask.some((m) => isPrefix(p, m))) {
      checkCoveredByMask(v.mapValue.fields, mask, p);
      continue;
    }
    throw invalid(`field ${p.join(".")} is not in the update mask`);
  }
}

// Checks a write's precondition against the document as it stands: `exists`, or the
// `updateTime` a transaction read it at (compared as a point in time, not as text).
function checkPrecondition(pre, existing, name) {
  if (!isObject(pre)) throw invalid("currentDocument must be an object");
  onlyKeys(pre, ["exists", "updateTime"], "currentDocument");
  const keys = Object.keys(pre);
  if (keys.length !== 1) throw invalid("currentDocument must hold exactly one of exists and updateTime");
  if (keys[0] === "exists") {
    const { exists } = pre;
    if (typeof exists !== "boolean") throw invalid("currentDocument.exists must be true or false");
    if (exists && !existing) throw new StoreError(404, "NOT_FOUND", `No document to update: ${name}`);
    if (!exists && existing) throw new StoreError(409, "ALREADY_EXISTS", `Document already exists: ${name}`);
    return;
  }
  const wanted = parseTimestamp(pre.updateTime);
  if (!existing) throw new StoreError(404, "NOT_FOUND", `No document to update: ${name}`);
  const actual = parseTimestamp(existing.updateTime);
  if (wanted.seconds !== actual.seconds || wanted.nanos !== actual.nanos) {
    throw new StoreError(400, "FAILED_PRECONDITION", `the document changed since it was read: ${name}`);
  }
}

// The documents saved in `file`; a file that cannot be read back stops the start with
// a message that names it and says how to go on.
function readSaved(file) {
  let saved;
  try {
    saved = JSON.parse(fs.readFileSync(file, "utf8"));
  } catch (e) {
    throw new Error(
      `the saved documents in ${file} cannot be read (${e.message}); ` +
        "move the file away to start with an empty document store, or put back a copy of it",
      { cause: e },
    );
  }
  if (
    !isObject(saved) ||
    !Array.isArray(saved.documents) ||
    !saved.documents.every((d) => Array.isArray(d) && d.length === 2 && typeof d[0] === "string" && isObject(d[1]))
  ) {
    throw new Error(
      `the saved documents in ${file} are not in the document store's format; ` +
        "move the file away to start with an empty document store, or put back a copy of it",
    );
  }
  return saved.documents;
}

export class DocumentStore {
  constructor({ dataDir } = {}) {
    this.docs = new Map(); // full name -> { fields, createTime, updateTime }
    this.now = timeSource();
    this.file = dataDir ? path.join(dataDir, "documents.json") : null;
    if (this.file) {
      fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
      if (fs.existsSync(this.file)) {
        for (const [name, doc] of readSaved(this.file)) this.docs.set(name, doc);
      }
    }
  }

  persist() {
    if (!this.file) return;
    const tmp = `${this.file}.${process.pid}.tmp`;
    const fd = fs.openSync(tmp, "w", 0o600);
    try {
      fs.writeSync(fd, JSON.stringify({ version: 1, documents: [...this.docs] }));
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    fs.renameSync(tmp, this.file);
  }

  wipe(db) {
    for (const name of [...this.docs.keys()]) {
      if (name.startsWith(`${db}/documents/`)) this.docs.delete(name);
    }
    this.persist();
  }

  commit(db, body) {
    onlyKeys(body, ["writes"], "commit");
    const writes = body.writes ?? [];
    if (!Array.isArray(writes)) throw invalid("writes must be a list");
    const staged = new Map(); // name -> doc, or null when deleted
    const current = (name) => (staged.has(name) ? staged.get(name) : (this.docs.get(name) ?? null));
    const time = this.now();
    for (const w of writes) {
      if (!isObject(w)) throw invalid("a write must be an object");
      onlyKeys(w, ["update", "delete", "verify", "updateMask", "currentDocument", "updateTransforms"], "write");
      if (w.updateTransforms !== undefined && !(Array.isArray(w.updateTransforms) && w.updateTransforms.length === 0)) {
        throw unsupported("a field transform");
      }
      const kinds = ["update", "delete", "verify"].filter((k) => w[k] !== undefined);
      if (kinds.length !== 1) throw invalid("a write must hold exactly one of update, delete and verify");
      const name = w.update !== undefined ? w.update?.name : w[kinds[0]];
      splitName(name, db);
      const existing = current(name);
      if (w.currentDocument !== undefined) checkPrecondition(w.currentDocument, existing, name);
      if (w.verify !== undefined) {
        // A document read by a transaction and not written: only its precondition counts.
        if (w.currentDocument === undefined) throw invalid("a verify write needs a precondition");
        if (w.updateMask !== undefined) throw invalid("a verify write cannot have an update mask");
        continue;
      }
      if (w.delete !== undefined) {
        if (w.updateMask !== undefined) throw invalid("a delete cannot have an update mask");
        staged.set(name, null);
        continue;
      }
      if (!isObject(w.update)) throw invalid("update must be an object");
      onlyKeys(w.update, ["name", "fields"], "update");
      const given = normalizeFields(w.update.fields ?? {}, 1, db);
      let fields;
      if (w.updateMask === undefined) {
        fields = given;
      } else {
        if (!isObject(w.updateMask)) throw invalid("updateMask must be an object");
        onlyKeys(w.updateMask, ["fieldPaths"], "updateMask");
        const paths = (w.updateMask.fieldPaths ?? []).map(parseFieldPath);
        paths.forEach((p) => p.forEach(checkFieldName));
        for (let i = 0; i < paths.length; i += 1) {
          for (let j = 0; j < paths.length; j += 1) {
            if (i !== j && isPrefix(paths[i], paths[j])) {
              throw invalid(`update mask paths overlap: ${w.updateMask.fieldPaths[i]}, ${w.updateMask.fieldPaths[j]}`);
            }
          }
        }
        checkCoveredByMask(given, paths);
        fields = structuredClone(existing?.fields ?? {});
        for (const p of paths) {
          const v = getPath(given, p);
          if (v === undefined) deletePath(fields, p);
          else setPath(fields, p, structuredClone(v));
        }
      }
      staged.set(name, { fields, createTime: existing?.createTime ?? time, updateTime: time });
    }
    const before = new Map([...staged.keys()].map((name) => [name, this.docs.get(name)]));
    const apply = (changes) => {
      for (const [name, doc] of changes) {
        if (doc) this.docs.set(name, doc);
        else this.docs.delete(name);
      }
    };
    apply(staged);
    if (staged.size) {
      try {
        this.persist();
      } catch (e) {
        apply(before);
        throw new StoreError(503, "UNAVAILABLE", `could not save the documents: ${e.message}`);
      }
    }
    return { writeResults: writes.map(() => ({ updateTime: time })), commitTime: time };
  }

  batchGet(db, body) {
    onlyKeys(body, ["documents"], "batchGet");
    const names = body.documents ?? [];
    if (!Array.isArray(names)) throw invalid("documents must be a list");
    names.forEach((n) => splitName(n, db));
    const readTime = this.now();
    return names.map((name) => {
      const doc = this.docs.get(name);
      return doc ? { found: present(name, doc), readTime } : { missing: name, readTime };
    });
  }

  runQuery(db, parentSegments, body) {
    onlyKeys(body, ["structuredQuery"], "runQuery");
    const q = body.structuredQuery;
    if (!isObject(q)) throw invalid("structuredQuery is required");
    onlyKeys(q, ["from", "where", "orderBy", "limit", "offset"], "structuredQuery");
    if (q.offset !== undefined && q.offset !== 0) throw unsupported("offset");
    if (!Array.isArray(q.from) || q.from.length !== 1 || !isObject(q.from[0])) {
      throw invalid("from must name exactly one collection");
    }
    onlyKeys(q.from[0], ["collectionId", "allDescendants"], "from");
    if (q.from[0].allDescendants) throw unsupported("a collection-group query");
    const { collectionId } = q.from[0];
    if (typeof collectionId !== "string" || collectionId === "" || collectionId.includes("/")) {
      throw invalid("invalid collectionId");
    }
    const filter = q.where === undefined ? () => true : compileFilter(q.where, db);
    const orders = (q.orderBy ?? []).map((o) => {
      if (!isObject(o) || !isObject(o.field)) throw invalid("invalid orderBy");
      onlyKeys(o, ["field", "direction"], "orderBy");
      const dir = o.direction ?? "ASCENDING";
      if (!["ASCENDING", "DESCENDING", "DIRECTION_UNSPECIFIED"].includes(dir))
        throw invalid(`invalid direction ${dir}`);
      return { path: fieldRef(o.field), desc: dir === "DESCENDING" };
    });
    if (!orders.some((o) => o.path.length === 1 && o.path[0] === "__name__")) {
      orders.push({ path: ["__name__"], desc: orders.length ? orders[orders.length - 1].desc : false });
    }
    let limit = q.limit;
    if (isObject(limit)) limit = limit.value;
    if (limit !== undefined && (!Number.isInteger(limit) || limit < 0 || limit > 2 ** 31 - 1)) {
      throw invalid("limit must be a non-negative integer");
    }

    const parent = [...parentSegments, collectionId].join("/");
    const prefix = `${db}/documents/${parent}/`;
    const rows = [];
    for (const [name, doc] of this.docs) {
      if (!name.startsWith(prefix) || name.slice(prefix.length).includes("/")) continue;
      const view = { name, fields: doc.fields };
      if (!filter(view)) continue;
      const keys = orders.map((o) => fieldOf(view, o.path));
      if (keys.some((k) => k === undefined)) continue; // lacks an ordered field
      rows.push({ name, doc, keys });
    }
    rows.sort((a, b) => {
      for (let i = 0; i < orders.length; i += 1) {
        const c = compareValues(a.keys[i], b.keys[i]);
        if (c) return orders[i].desc ? -c : c;
      }
      return 0;
    });
    const readTime = this.now();
    const picked = limit === undefined ? rows : rows.slice(0, limit);
    if (!picked.length) return [{ readTime }];
    return picked.map((r) => ({ document: present(r.name, r.doc), readTime }));
  }
}

function present(name, doc) {
  return { name, fields: doc.fields, createTime: doc.createTime, updateTime: doc.updateTime };
}

function fieldRef(field) {
  if (!isObject(field)) throw invalid("invalid field reference");
  onlyKeys(field, ["fieldPath"], "field reference");
  if (field.fieldPath === "__name__") return ["__name__"];
  return parseFieldPath(field.fieldPath);
}

function fieldOf(view, p) {
  if (p.length === 1 && p[0] === "__name__") return { referenceValue: view.name };
  return getPath(view.fields, p);
}

function compileFilter(f, db) {
  if (!isObject(f)) throw invalid("a filter must be an object");
  const keys = Object.keys(f);
  if (keys.length !== 1) throw invalid("a filter must have exactly one kind");
  if (f.compositeFilter) {
    const c = f.compositeFilter;
    onlyKeys(c, ["op", "filters"], "compositeFilter");
    if (c.op !== "AND") throw unsupported(`composite filter operator ${c.op}`);
    if (!Array.isArray(c.filters) || !c.filters.length) throw invalid("compositeFilter needs filters");
    const parts = c.filters.map((x) => compileFilter(x, db));
    return (view) => parts.every((p) => p(view));
  }
  if (f.fieldFilter) {
    const ff = f.fieldFilter;
    onlyKeys(ff, ["field", "op", "value"], "fieldFilter");
    const p = fieldRef(ff.field);
    const value = normalizeValue(ff.value, 1, false, db);
    if ("nullValue" in value || isNaNValue(value)) throw invalid("compare with null or NaN through a unary filter");
    if (ff.op === "EQUAL") {
      if (p[0] === "__name__" && !("referenceValue" in value)) throw invalid("__name__ compares only with a reference");
      return (view) => {
        const v = fieldOf(view, p);
        return (
          v !== undefined &&
          TYPE_RANK[Object.keys(v)[0]] === TYPE_RANK[Object.keys(value)[0]] &&
          compareValues(v, value) === 0
        );
      };
    }
    if (ff.op === "ARRAY_CONTAINS") {
      if ("arrayValue" in value) throw invalid("array-contains takes a single value");
      return (view) => {
        const v = fieldOf(view, p);
        return (
          v !== undefined &&
          "arrayValue" in v &&
          v.arrayValue.values.some(
            (e) => TYPE_RANK[Object.keys(e)[0]] === TYPE_RANK[Object.keys(value)[0]] && compareValues(e, value) === 0,
          )
        );
      };
    }
    throw unsupported(`filter operator ${ff.op}`);
  }
  throw unsupported(`filter kind ${keys[0]}`);
}

// ---------------------------------------------------------------- http

const ROUTE = /^\/v1\/projects\/([^/]+)\/databases\/([^/]+)\/documents(\/.*)?$/;
const WIPE_ROUTE = /^\/emulator\/v1\/projects\/([^/]+)\/databases\/([^/]+)\/documents$/;

function sendError(res, err) {
  sendJson(res, err.httpStatus, { error: { code: err.httpStatus, message: err.message, status: err.status } });
}

export function createHandler(store, { origins = [] } = {}) {
  const isAllowed = makeOriginCheck(origins);
  return async (req, res) => {
    try {
      if (req.method === "OPTIONS") {
        answerPreflight(req, res, isAllowed, "POST, OPTIONS");
        return;
      }
      if (!applyCors(req, res, isAllowed)) {
        throw new StoreError(403, "PERMISSION_DENIED", "origin not allowed");
      }
      const url = new URL(req.url, "http://localhost");
      if (req.method === "GET" && url.pathname === "/") {
        sendJson(res, 200, { status: "ok" });
        return;
      }
      const wipe = WIPE_ROUTE.exec(url.pathname);
      if (wipe && req.method === "DELETE") {
        store.wipe(`projects/${decodeURIComponent(wipe[1])}/databases/${decodeURIComponent(wipe[2])}`);
        sendJson(res, 200, {});
        return;
      }
      const colon = url.pathname.lastIndexOf(":");
      const route = colon > 0 ? ROUTE.exec(url.pathname.slice(0, colon)) : null;
      if (!route) throw unsupported(`${req.method} ${url.pathname}`);
      if (req.method !== "POST") throw unsupported(`method ${req.method}`);
      const rpc = url.pathname.slice(colon + 1);
      const db = `projects/${decodeURIComponent(route[1])}/databases/${decodeURIComponent(route[2])}`;
      const parent = route[3] ? route[3].slice(1).split("/").map(decodeURIComponent) : [];

      let text;
      try {
        text = await readBody(req, BODY_LIMIT);
      } catch (e) {
        if (e.tooLarge) throw invalid("request body too large");
        throw e;
      }
      let body;
      try {
        body = JSON.parse(text || "{}");
      } catch {
        throw invalid("request body is not JSON");
      }
      if (!isObject(body)) throw invalid("request body must be a JSON object");

      if (rpc === "commit" || rpc === "batchGet") {
        if (parent.length) throw invalid(`${rpc} is addressed to the database, not a document`);
        sendJson(res, 200, rpc === "commit" ? store.commit(db, body) : store.batchGet(db, body));
        return;
      }
      if (rpc === "runQuery") {
        if (parent.length) splitName(`${db}/documents/${parent.join("/")}`, db);
        sendJson(res, 200, store.runQuery(db, parent, body));
        return;
      }
      throw unsupported(`method :${rpc}`);
    } catch (err) {
      if (err instanceof StoreError) sendError(res, err);
      else sendError(res, new StoreError(500, "INTERNAL", `internal error: ${err.message}`));
    }
  };
}

// Starts the document store on host:port (port 0 picks a free one).
export async function startDocStore({ host = "127.0.0.1", port = 0, dataDir, origins } = {}) {
  const store = new DocumentStore({ dataDir });
  const server = http.createServer(createHandler(store, { origins }));
  const actualPort = await listen(server, host, port);
  return {
    store,
    server,
    host,
    port: actualPort,
    url: `http://${host}:${actualPort}`,
    close: () => closeServer(server),
  };
}

await runIfMain(import.meta.url, async (opt) => {
  const running = await startDocStore({ port: Number(opt("--port") ?? 0), dataDir: opt("--data") });
  process.stdout.write(`document store listening on ${running.url}\n`);
  return running;
});
