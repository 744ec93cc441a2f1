// Queries on one collection: the structured query read and checked, then the
// documents it selects, in its order and up to its limit.

import { invalid, isObject, onlyKeys, unsupported } from "./errors.mjs";
import { getPath, parseFieldPath } from "./fieldPaths.mjs";
import { TYPE_RANK, compareValues, isNaNValue, normalizeValue } from "./values.mjs";

// The query of a runQuery request: { collectionId, filter, orders, limit }.
export function readQuery(db, body) {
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
  return { collectionId, filter, orders: readOrders(q.orderBy), limit: readLimit(q.limit) };
}

// The sort keys; "__name__" is added in the direction of the last key when absent.
function readOrders(orderBy) {
  const orders = (orderBy ?? []).map((o) => {
    if (!isObject(o) || !isObject(o.field)) throw invalid("invalid orderBy");
    onlyKeys(o, ["field", "direction"], "orderBy");
    const dir = o.direction ?? "ASCENDING";
    if (!["ASCENDING", "DESCENDING", "DIRECTION_UNSPECIFIED"].includes(dir)) throw invalid(`invalid direction ${dir}`);
    return { path: fieldRef(o.field), desc: dir === "DESCENDING" };
  });
  if (!orders.some((o) => o.path.length === 1 && o.path[0] === "__name__")) {
    orders.push({ path: ["__name__"], desc: orders.length ? orders[orders.length - 1].desc : false });
  }
  return orders;
}

function readLimit(given) {
  const limit = isObject(given) ? given.value : given;
  if (limit !== undefined && (!Number.isInteger(limit) || limit < 0 || limit > 2 ** 31 - 1)) {
    throw invalid("limit must be a non-negative integer");
  }
  return limit;
}

// The documents of `docs` (full name -> document) that `query` selects under the
// parent document `parentSegments`, as { name, doc }; a document lacking an ordered
// field is left out.
export function selectDocuments(docs, db, parentSegments, { collectionId, filter, orders, limit }) {
  const parent = [...parentSegments, collectionId].join("/");
  const prefix = `${db}/documents/${parent}/`;
  const rows = [];
  for (const [name, doc] of docs) {
    if (!name.startsWith(prefix) || name.slice(prefix.length).includes("/")) continue;
    const view = { name, fields: doc.fields };
    if (!filter(view)) continue;
    const keys = orders.map((o) => fieldOf(view, o.path));
    if (keys.some((k) => k === undefined)) continue;
    rows.push({ name, doc, keys });
  }
  rows.sort((a, b) => {
    for (let i = 0; i < orders.length; i += 1) {
      const c = compareValues(a.keys[i], b.keys[i]);
      if (c) return orders[i].desc ? -c : c;
    }
    return 0;
  });
  return limit === undefined ? rows : rows.slice(0, limit);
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

// Equal in the store's sense: the same kind of value (integers and doubles are one
// kind) and equal within it.
const equalValues = (a, b) =>
  TYPE_RANK[Object.keys(a)[0]] === TYPE_RANK[Object.keys(b)[0]] && compareValues(a, b) === 0;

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
        return v !== undefined && equalValues(v, value);
      };
    }
    if (ff.op === "ARRAY_CONTAINS") {
      if ("arrayValue" in value) throw invalid("array-contains takes a single value");
      return (view) => {
        const v = fieldOf(view, p);
        return v !== undefined && "arrayValue" in v && v.arrayValue.values.some((e) => equalValues(e, value));
      };
    }
    throw unsupported(`filter operator ${ff.op}`);
  }
  throw unsupported(`filter kind ${keys[0]}`);
}
