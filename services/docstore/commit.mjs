// A commit's writes: each checked, its precondition held against the document as the
// commit leaves it so far (how the lite client's transactions are kept consistent),
// and staged as the document it leaves. Nothing is applied here: the store applies a
// commit's staged documents together, or none of them.

import { StoreError, invalid, isObject, onlyKeys, unsupported } from "./errors.mjs";
import { deletePath, getPath, isPrefix, parseFieldPath, setPath } from "./fieldPaths.mjs";
import { splitName } from "./names.mjs";
import { checkFieldName, normalizeFields, parseTimestamp } from "./values.mjs";

// The list of writes of a commit request.
export function readWrites(body) {
  onlyKeys(body, ["writes"], "commit");
  const writes = body.writes ?? [];
  if (!Array.isArray(writes)) throw invalid("writes must be a list");
  return writes;
}

// The documents the writes leave, by full name (null for a deleted one), all stamped
// with `time`; `stored(name)` is a document as it stands before the commit, or null.
export function stageWrites(db, writes, stored, time) {
  const staged = new Map();
  const current = (name) => (staged.has(name) ? staged.get(name) : stored(name));
  for (const w of writes) {
    const kind = kindOf(w);
    const name = w.update !== undefined ? w.update?.name : w[kind];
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
    const fields = updatedFields(w, existing, db);
    staged.set(name, { fields, createTime: existing?.createTime ?? time, updateTime: time });
  }
  return staged;
}

// Which one of update, delete and verify a write is.
function kindOf(w) {
  if (!isObject(w)) throw invalid("a write must be an object");
  onlyKeys(w, ["update", "delete", "verify", "updateMask", "currentDocument", "updateTransforms"], "write");
  if (w.updateTransforms !== undefined && !(Array.isArray(w.updateTransforms) && w.updateTransforms.length === 0)) {
    throw unsupported("a field transform");
  }
  const kinds = ["update", "delete", "verify"].filter((k) => w[k] !== undefined);
  if (kinds.length !== 1) throw invalid("a write must hold exactly one of update, delete and verify");
  return kinds[0];
}

// The fields an update leaves: all of them given, or with a mask only the masked
// paths changed in the existing document (a masked path the update lacks is removed).
function updatedFields(w, existing, db) {
  if (!isObject(w.update)) throw invalid("update must be an object");
  onlyKeys(w.update, ["name", "fields"], "update");
  const given = normalizeFields(w.update.fields ?? {}, 1, db);
  if (w.updateMask === undefined) return given;
  const paths = readMask(w.updateMask);
  checkCoveredByMask(given, paths);
  const fields = structuredClone(existing?.fields ?? {});
  for (const p of paths) {
    const v = getPath(given, p);
    if (v === undefined) deletePath(fields, p);
    else setPath(fields, p, structuredClone(v));
  }
  return fields;
}

// An update mask's field paths, none of them inside another.
function readMask(mask) {
  if (!isObject(mask)) throw invalid("updateMask must be an object");
  onlyKeys(mask, ["fieldPaths"], "updateMask");
  const paths = (mask.fieldPaths ?? []).map(parseFieldPath);
  paths.forEach((p) => p.forEach(checkFieldName));
  for (let i = 0; i < paths.length; i += 1) {
    for (let j = 0; j < paths.length; j += 1) {
      if (i !== j && isPrefix(paths[i], paths[j])) {
        throw invalid(`update mask paths overlap: ${mask.fieldPaths[i]}, ${mask.fieldPaths[j]}`);
      }
    }
  }
  return paths;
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
