// The documents themselves: held in memory by full name, optionally kept in a data
// folder, and changed, read and queried by the three calls the lite client makes.

import fs from "node:fs";
import path from "node:path";
import { readWrites, stageWrites } from "./commit.mjs";
import { StoreError, invalid, isObject, onlyKeys } from "./errors.mjs";
import { splitName } from "./names.mjs";
import { readQuery, selectDocuments } from "./query.mjs";

// Update times in microseconds, each later than the one before.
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

function present(name, doc) {
  return { name, fields: doc.fields, createTime: doc.createTime, updateTime: doc.updateTime };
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

  // Applies all writes of the commit, or none: a write that fails its checks, or a
  // data file that cannot be written, leaves every document as it was.
  commit(db, body) {
    const writes = readWrites(body);
    const time = this.now();
    const staged = stageWrites(db, writes, (name) => this.docs.get(name) ?? null, time);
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
    const query = readQuery(db, body);
    const picked = selectDocuments(this.docs, db, parentSegments, query);
    const readTime = this.now();
    if (!picked.length) return [{ readTime }];
    return picked.map((r) => ({ document: present(r.name, r.doc), readTime }));
  }
}
