// Values of the wire format: checked and brought to one canonical form, and ordered
// the way the store orders them across types.

import { invalid, isObject, onlyKeys, unsupported } from "./errors.mjs";
import { splitName } from "./names.mjs";

const MAX_DEPTH = 20;
const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

const TIMESTAMP = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:\d{2})$/i;

export function parseTimestamp(text) {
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
export function normalizeValue(value, depth, inArray, db) {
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

export function checkFieldName(name) {
  if (name === "") throw invalid("empty field name");
  if (RESERVED_NAME.test(name)) {
    throw invalid(`field name ${JSON.stringify(name.slice(0, 64))} is reserved: names may not begin and end with "__"`);
  }
}

export function normalizeFields(fields, depth, db) {
  if (!isObject(fields)) throw invalid("fields must be an object");
  const out = {};
  for (const [k, v] of Object.entries(fields)) {
    checkFieldName(k);
    out[k] = normalizeValue(v, depth, false, db);
  }
  return out;
}

export const TYPE_RANK = {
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

export const isNaNValue = (v) => "doubleValue" in v && Number.isNaN(numberOf(v).dbl);
