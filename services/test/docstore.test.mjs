// The document-store emulator through the real lite client, plus the raw
// HTTP answers the client cannot show (CORS, refusals).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { initializeApp, deleteApp } from 'firebase/app';
import {
  Bytes, FieldPath, GeoPoint, Timestamp, addDoc, collection, connectFirestoreEmulator, deleteField, doc, getDoc,
  getDocs, getFirestore, limit, orderBy, query, runTransaction, setDoc, setLogLevel, startAfter, updateDoc, where,
  writeBatch,
} from 'firebase/firestore/lite';
import { startDocStore } from '../docstore.mjs';

setLogLevel('silent');
const PROJECT = 'demo-test';
const ROOT_ID = 'rootdoc';
const DB = `projects/${PROJECT}/databases/(default)`;
let appSeq = 0;

async function connect(port) {
  const app = initializeApp({ apiKey: 'test-key', projectId: PROJECT, appId: '1:1:web:1' }, `app${appSeq += 1}`);
  const db = getFirestore(app);
  connectFirestoreEmulator(db, '127.0.0.1', port);
  return { app, db };
}

describe('document store through the lite client', () => {
  let server;
  let db;
  let app;
  let root;
  const raw = (rpc, body, headers = {}) => fetch(`${server.url}/v1/${DB}/documents${rpc}`, {
    method: 'POST', headers: { 'content-type': 'text/plain', ...headers }, body: JSON.stringify(body),
  });
  const name = (...segs) => `${DB}/documents/ORVANE/${ROOT_ID}/${segs.join('/')}`;

  before(async () => {
    server = await startDocStore();
    ({ app, db } = await connect(server.port));
    root = doc(db, 'ORVANE', ROOT_ID);
  });
  after(async () => {
    await deleteApp(app);
    await server.close();
  });

  describe('queries', () => {
    const files = () => collection(root, 'OV_FILE_LIST');
    before(async () => {
      const c = files();
      await setDoc(doc(c, 'd1'), { access: ['u'], updateOn: 10, location: 'u', fileName: 'a.txt' });
      await setDoc(doc(c, 'd2'), { access: ['u', 'v'], updateOn: 10, location: 'u', fileName: 'b.txt' });
      // A double with the same value as the integers above ties with them.
      const res = await raw(':commit', {
        writes: [{ update: { name: name('OV_FILE_LIST', 'd3'), fields: { access: { arrayValue: { values: [{ stringValue: 'u' }] } }, updateOn: { doubleValue: 10 }, location: { stringValue: 'u/x' }, fileName: { stringValue: 'a.txt' } } } }],
      });
      assert.equal(res.status, 200);
      await setDoc(doc(c, 'd4'), { access: ['u'] }); // no updateOn: never in an ordered list
      await setDoc(doc(c, 'd5'), { access: ['v'], updateOn: 99 });
      await setDoc(doc(c, 'd6'), { access: ['u'], updateOn: 11 });
      await setDoc(doc(c, 'd7'), { access: ['u'], updateOn: 'text' });
      await setDoc(doc(c, 'd8'), { access: ['u'], updateOn: null });
      await setDoc(doc(c, 'd9'), { access: ['u'], updateOn: 10.5 });
      // A document of another collection and one in a sub-collection are not matched.
      await setDoc(doc(root, 'OTHER', 'd0'), { access: ['u'], updateOn: 10 });
      await setDoc(doc(c, 'd1', 'SUB', 'd0'), { access: ['u'], updateOn: 10 });

      const users = collection(root, 'APP_USERS');
      await setDoc(doc(users, 'x2'), { phoneNo: '555' });
      await setDoc(doc(users, 'x1'), { phoneNo: '555' });
      await setDoc(doc(users, 'x3'), { phoneNo: '5550' });

      const m = collection(root, 'MULTI');
      await setDoc(doc(m, 'm1'), { a: 1, b: 1 });
      await setDoc(doc(m, 'm2'), { a: 1, b: 2 });
      await setDoc(doc(m, 'm3'), { a: 0, b: 5 });
      await setDoc(doc(m, 'm4'), { a: 1 });
      await setDoc(doc(m, 'm5'), { b: 3 });
      await setDoc(doc(m, 'm6'), { a: 1, b: 2 });
    });

    const cases = [
      ['array-contains, updateOn descending: ties by id descending, missing field left out, type order',
        () => query(files(), where('access', 'array-contains', 'u'), orderBy('updateOn', 'desc')),
        ['d7', 'd6', 'd9', 'd3', 'd2', 'd1', 'd8']],
      ['the same ascending', () => query(files(), where('access', 'array-contains', 'u'), orderBy('updateOn')),
        ['d8', 'd1', 'd2', 'd3', 'd9', 'd6', 'd7']],
      ['limit cuts after ordering', () => query(files(), where('access', 'array-contains', 'u'), orderBy('updateOn', 'desc'), limit(3)),
        ['d7', 'd6', 'd9']],
      ['no order: ascending id', () => query(files(), where('access', 'array-contains', 'v')), ['d2', 'd5']],
      ['integer equals double of the same value', () => query(files(), where('updateOn', '==', 10)), ['d1', 'd2', 'd3']],
      ['double equals integer of the same value', () => query(files(), where('updateOn', '==', 10.5)), ['d9']],
      ['two equalities (AND)', () => query(files(), where('location', '==', 'u'), where('fileName', '==', 'a.txt'), limit(1)), ['d1']],
      ['array-contains AND equality', () => query(files(), where('access', 'array-contains', 'u'), where('fileName', '==', 'a.txt')), ['d1', 'd3']],
      ['equality with limit 1 takes the smallest id', () => query(collection(root, 'APP_USERS'), where('phoneNo', '==', '555'), limit(1)), ['x1']],
      ['equality is exact text', () => query(collection(root, 'APP_USERS'), where('phoneNo', '==', '55')), []],
      ['no match', () => query(files(), where('access', 'array-contains', 'nobody'), orderBy('updateOn', 'desc')), []],
      ['two order keys, documents lacking either left out', () => query(collection(root, 'MULTI'), orderBy('a'), orderBy('b', 'desc')),
        ['m3', 'm6', 'm2', 'm1']],
    ];
    for (const [title, makeQuery, expected] of cases) {
      it(title, async () => {
        const snap = await getDocs(makeQuery());
        assert.deepEqual(snap.docs.map((d) => d.id), expected);
      });
    }

    it('without an explicit __name__ order, breaks ties by id in the direction of the last order', async () => {
      const run = async (orderBy) => {
        const res = await raw(`/ORVANE/${ROOT_ID}:runQuery`, {
          structuredQuery: {
            from: [{ collectionId: 'OV_FILE_LIST' }],
            where: { fieldFilter: { field: { fieldPath: 'updateOn' }, op: 'EQUAL', value: { integerValue: '10' } } },
            orderBy,
          },
        });
        assert.equal(res.status, 200);
        return (await res.json()).map((r) => r.document.name.split('/').pop());
      };
      assert.deepEqual(await run([{ field: { fieldPath: 'updateOn' }, direction: 'DESCENDING' }]), ['d3', 'd2', 'd1']);
      assert.deepEqual(await run([{ field: { fieldPath: 'updateOn' } }]), ['d1', 'd2', 'd3']);
      assert.deepEqual(await run(undefined), ['d1', 'd2', 'd3']);
    });

    it('orders every value type in the store\'s type order', async () => {
      const c = collection(root, 'TYPES');
      const values = [
        ['t00', null], ['t01', false], ['t02', true], ['t03', NaN], ['t04', -Infinity], ['t05', -1], ['t06', 0.5],
        ['t07', 2], ['t08', Infinity], ['t09', new Timestamp(1, 0)], ['t10', new Timestamp(1, 5)], ['t11', ''],
        ['t12', 'B'], ['t13', 'a'], ['t14', 'é'], ['t15', Bytes.fromUint8Array(new Uint8Array([0]))],
        ['t16', Bytes.fromUint8Array(new Uint8Array([0, 1]))], ['t17', doc(db, 'A', 'a')], ['t18', doc(db, 'A', 'a', 'B', 'b')],
        ['t19', doc(db, 'A', 'b')], ['t20', new GeoPoint(1, 5)], ['t21', new GeoPoint(2, 0)], ['t22', []], ['t23', [1]],
        ['t24', [1, 'a']], ['t25', [2]], ['t26', {}], ['t27', { a: 1 }], ['t28', { a: 1, b: 0 }], ['t29', { a: 2 }], ['t30', { b: 0 }],
      ];
      // Written in reverse so that insertion order cannot pass for sorting.
      for (const [id, v] of [...values].reverse()) await setDoc(doc(c, id), { v });
      const asc = await getDocs(query(c, orderBy('v')));
      assert.deepEqual(asc.docs.map((d) => d.id), values.map(([id]) => id));
      const desc = await getDocs(query(c, orderBy('v', 'desc')));
      assert.deepEqual(desc.docs.map((d) => d.id), values.map(([id]) => id).reverse());
    });
  });

  describe('writes and reads', () => {
    it('round-trips integers, arrays of maps, nested maps and a stored field named id', async () => {
      const data = {
        id: 'stored-id-field',
        fileSize: 9007199254740991,
        negative: -42,
        zero: 0,
        ratio: 0.25,
        text: 'ünïcødé ✓',
        empty: '',
        access: ['u1', 'u2'],
        accessNames: [{ id: 'u1', uname: '', phone: '555' }, { id: 'u2', uname: 'Bo', phone: '556' }],
        nested: { deeper: { list: [1, 'two', { three: 3 }] }, emptyMap: {}, emptyList: [] },
        flag: true,
        nothing: null,
      };
      const ref = doc(root, 'OV_FILE_LIST', 'roundtrip');
      await setDoc(ref, data);
      const snap = await getDoc(ref);
      assert.equal(snap.id, 'roundtrip');
      assert.deepEqual(snap.data(), data);
      const listed = await getDocs(query(collection(root, 'OV_FILE_LIST'), where('fileSize', '==', 9007199254740991)));
      assert.deepEqual(listed.docs.map((d) => [d.id, d.data()]), [['roundtrip', data]]);
    });

    it('keeps 64-bit integers exact', async () => {
      const big = '9223372036854775807';
      const res = await raw(':commit', { writes: [{ update: { name: name('BIG', 'b'), fields: { n: { integerValue: big } } } }] });
      assert.equal(res.status, 200);
      const got = await (await raw(':batchGet', { documents: [name('BIG', 'b'), name('BIG', 'none')] })).json();
      assert.equal(got[0].found.fields.n.integerValue, big);
      assert.ok(got[0].found.updateTime && got[0].readTime);
      assert.equal(got[1].missing, name('BIG', 'none'));
      const tooBig = await raw(':commit', { writes: [{ update: { name: name('BIG', 'c'), fields: { n: { integerValue: '9223372036854775808' } } } }] });
      assert.equal(tooBig.status, 400);
    });

    it('addDoc makes a new 20-character id and refuses nothing else', async () => {
      const c = collection(root, 'ADDED');
      const a = await addDoc(c, { n: 1 });
      const b = await addDoc(c, { n: 2 });
      assert.match(a.id, /^[A-Za-z0-9]{20}$/);
      assert.notEqual(a.id, b.id);
      assert.deepEqual((await getDoc(a)).data(), { n: 1 });
    });

    it('refuses a create over an existing document (exists: false) and changes nothing', async () => {
      const ref = doc(root, 'ADDED', 'fixed');
      await setDoc(ref, { n: 1 });
      const res = await raw(':commit', {
        writes: [{ update: { name: name('ADDED', 'fixed'), fields: { n: { integerValue: '2' } } }, currentDocument: { exists: false } }],
      });
      assert.equal(res.status, 409);
      assert.equal((await res.json()).error.status, 'ALREADY_EXISTS');
      assert.deepEqual((await getDoc(ref)).data(), { n: 1 });
    });

    it('setDoc replaces the whole document', async () => {
      const ref = doc(root, 'OV_MY_CONTACTS', 'c1');
      await setDoc(ref, { a: 1, b: { x: 1, y: 2 }, pid: 'owner1' });
      await setDoc(ref, { b: { y: 3 }, pid: 'owner2' });
      assert.deepEqual((await getDoc(ref)).data(), { b: { y: 3 }, pid: 'owner2' });
    });

    it('updateDoc changes only the named fields, quoted and nested paths included', async () => {
      const ref = doc(root, 'OV_FILE_LIST', 'upd');
      await setDoc(ref, { keep: 1, gone: 2, m: { x: 1, y: 2 }, access: ['a', 'b'] });
      await updateDoc(ref, {
        'file-name': 'n', 'm.y': 3, 'm.z-z': 4, access: ['c'], gone: deleteField(), 'ünï': 5,
      });
      await updateDoc(ref, new FieldPath('with.dot'), 6, new FieldPath('back`tick'), 7);
      assert.deepEqual((await getDoc(ref)).data(), {
        keep: 1, m: { x: 1, y: 3, 'z-z': 4 }, access: ['c'], 'file-name': 'n', 'ünï': 5, 'with.dot': 6, 'back`tick': 7,
      });
    });

    it('updateDoc of a missing document fails not-found and creates nothing', async () => {
      const ref = doc(root, 'OV_FILE_LIST', 'missing');
      await assert.rejects(updateDoc(ref, { updateOn: 1 }), (e) => e.code === 'not-found');
      assert.equal((await getDoc(ref)).exists(), false);
      const listed = await getDocs(query(collection(root, 'OV_FILE_LIST'), where('updateOn', '==', 1)));
      assert.equal(listed.size, 0);
    });

    it('a commit is all-or-nothing', async () => {
      const created = doc(root, 'BATCH', 'new');
      const changed = doc(root, 'BATCH', 'old');
      await setDoc(changed, { v: 1 });
      const batch = writeBatch(db);
      batch.set(created, { v: 1 });
      batch.update(changed, { v: 2 });
      batch.update(doc(root, 'BATCH', 'absent'), { v: 3 });
      await assert.rejects(batch.commit(), (e) => e.code === 'not-found');
      assert.equal((await getDoc(created)).exists(), false);
      assert.deepEqual((await getDoc(changed)).data(), { v: 1 });
    });

    it('getDoc of a missing document and of an empty id', async () => {
      assert.equal((await getDoc(doc(root, 'APP_USERS', 'nobody'))).exists(), false);
      assert.throws(() => doc(collection(root, 'APP_USERS'), ''), (e) => e.code === 'invalid-argument');
    });

    it('refuses queries outside its subset instead of answering them', async () => {
      const c = collection(root, 'OV_FILE_LIST');
      await assert.rejects(getDocs(query(c, where('updateOn', '>', 1))), (e) => e.code === 'unimplemented');
      await assert.rejects(getDocs(query(c, where('updateOn', 'in', [1, 2]))), (e) => e.code === 'unimplemented');
      await assert.rejects(getDocs(query(c, orderBy('updateOn'), startAfter(1))), (e) => e.code === 'unimplemented');
      await assert.rejects(getDocs(query(c, where('updateOn', '==', null))), (e) => e.code === 'unimplemented');
    });
  });

  describe('transactions of the lite client', () => {
    // A second client of the same store stands for another page writing meanwhile.
    let other;
    before(async () => { other = await connect(server.port); });
    after(async () => { await deleteApp(other.app); });
    const fromOther = (ref) => doc(other.db, ref.path);
    // Reads the grants and appends one, the way a share does; `meanwhile` runs between
    // the read and the write of the given attempt.
    const appendIn = (database, ref, id, meanwhile = async () => {}) => {
      let attempts = 0;
      const done = runTransaction(database, async (tx) => {
        attempts += 1;
        const snap = await tx.get(ref);
        await meanwhile(attempts);
        tx.update(ref, { access: [...snap.data().access, id] });
      }, { maxAttempts: 1 });
      return { done, attempts: () => attempts };
    };

    it('applies an update whose document is as it was read', async () => {
      const ref = doc(root, 'TX', 'quiet');
      await setDoc(ref, { access: ['a'], keep: 1 });
      const run = appendIn(db, ref, 'b');
      await run.done;
      assert.equal(run.attempts(), 1);
      assert.deepEqual((await getDoc(ref)).data(), { access: ['a', 'b'], keep: 1 });
    });

    it('refuses an update whose document changed since the read (FAILED_PRECONDITION) and changes nothing', async () => {
      const ref = doc(root, 'TX', 'raced');
      await setDoc(ref, { access: ['a'] });
      const run = appendIn(db, ref, 'b', () => updateDoc(fromOther(ref), { access: ['a', 'c'] }));
      await assert.rejects(run.done, (e) => e.code === 'failed-precondition');
      assert.deepEqual((await getDoc(ref)).data(), { access: ['a', 'c'] });
    });

    it('the client retries a refused transaction on fresh data, so both writes are kept', async () => {
      const ref = doc(root, 'TX', 'retried');
      await setDoc(ref, { access: ['a'] });
      let attempts = 0;
      await runTransaction(db, async (tx) => {
        attempts += 1;
        const snap = await tx.get(ref);
        if (attempts === 1) await updateDoc(fromOther(ref), { access: [...snap.data().access, 'c'] });
        tx.update(ref, { access: [...snap.data().access, 'b'] });
      });
      assert.equal(attempts, 2);
      assert.deepEqual((await getDoc(ref)).data(), { access: ['a', 'c', 'b'] });
    });

    // A document that a transaction reads and does not write goes to the commit as a
    // verify write: the commit stands only if that document is still as it was read.
    const verifyCases = [
      ['unchanged: the other write applies', async () => {}, undefined],
      ['changed meanwhile: the whole commit is refused', (ref) => setDoc(fromOther(ref), { v: 2 }), 'failed-precondition'],
      // 409 ALREADY_EXISTS, which the client reports by its HTTP status as aborted.
      ['created meanwhile after a read that found nothing: refused', (ref) => setDoc(fromOther(ref), { v: 1 }), 'aborted'],
    ];
    verifyCases.forEach(([title, meanwhile, code], i) => {
      it(`verify write, ${title}`, async () => {
        const source = doc(root, 'TX', `source${i}`);
        const target = doc(root, 'TX', `target${i}`);
        if (i < 2) await setDoc(source, { v: 1 });
        const run = runTransaction(db, async (tx) => {
          const snap = await tx.get(source);
          await meanwhile(source);
          tx.set(target, { seen: snap.exists() ? snap.data().v : 0 });
        }, { maxAttempts: 1 });
        if (code === undefined) {
          await run;
          assert.deepEqual((await getDoc(target)).data(), { seen: 1 });
        } else {
          await assert.rejects(run, (e) => e.code === code);
          assert.equal((await getDoc(target)).exists(), false);
        }
      });
    });

    it('compares an update-time precondition as an instant, not as text', async () => {
      const at = name('TX', 'instant');
      assert.equal((await raw(':commit', { writes: [{ update: { name: at, fields: { n: { integerValue: '0' } } } }] })).status, 200);
      const [{ found }] = await (await raw(':batchGet', { documents: [at] })).json();
      const stored = found.updateTime; // microseconds: six fractional digits
      const micros = stored.match(/\.(\d{6})Z$/);
      assert.ok(micros, stored);
      const later = `${stored.slice(0, -7)}${String(Number(micros[1]) + 1).padStart(6, '0')}Z`;
      const write = (updateTime, n) => raw(':commit', {
        writes: [{ update: { name: at, fields: { n: { integerValue: String(n) } } }, updateMask: { fieldPaths: ['n'] }, currentDocument: { updateTime } }],
      });
      const stale = await write(later, 1);
      assert.equal(stale.status, 400);
      assert.equal((await stale.json()).error.status, 'FAILED_PRECONDITION');
      // The same instant with nanosecond digits, as the client writes it back.
      assert.equal((await write(`${stored.slice(0, -1)}000Z`, 2)).status, 200);
      const [{ found: after }] = await (await raw(':batchGet', { documents: [at] })).json();
      assert.deepEqual(after.fields, { n: { integerValue: '2' } });
      // The read time it held is spent now.
      assert.equal((await write(stored, 3)).status, 400);
    });
  });

  describe('HTTP answers', () => {
    const PAGE = 'orvane://localhost';
    const clientHeaders = 'content-type,google-cloud-resource-prefix,x-goog-api-client,x-goog-request-params,x-firebase-gmpid';
    const preflight = (origin) => fetch(`${server.url}/v1/${DB}/documents:commit`, {
      method: 'OPTIONS',
      headers: { origin, 'access-control-request-method': 'POST', 'access-control-request-headers': clientHeaders },
    });

    for (const origin of [PAGE, 'http://127.0.0.1:5173', 'http://localhost:4173']) {
      it(`answers the preflight of ${origin}`, async () => {
        const res = await preflight(origin);
        assert.equal(res.status, 204);
        assert.equal(res.headers.get('access-control-allow-origin'), origin);
        assert.match(res.headers.get('access-control-allow-methods'), /POST/);
        assert.equal(res.headers.get('access-control-allow-headers'), clientHeaders);
      });
    }

    it('refuses other origins, for preflights and requests alike, and writes nothing', async () => {
      for (const other of ['https://example.com', 'https://localhost', 'http://[::1]:5173', 'http://127.0.0.1.example.com']) {
        const pre = await preflight(other);
        assert.equal(pre.status, 403, other);
        assert.equal(pre.headers.get('access-control-allow-origin'), null);
      }
      const res = await raw(':commit', { writes: [{ update: { name: name('CSRF', 'x'), fields: {} } }] }, { origin: 'https://example.com' });
      assert.equal(res.status, 403);
      const got = await (await raw(':batchGet', { documents: [name('CSRF', 'x')] })).json();
      assert.ok(got[0].missing);
    });

    const update = (field, extra = {}) => ({ update: { name: name('R', 'r'), fields: { [field]: { stringValue: 'v' } } }, ...extra });
    const q = (structuredQuery) => ({ structuredQuery: { from: [{ collectionId: 'R' }], ...structuredQuery } });
    const field = (fieldPath) => ({ fieldPath });
    const refusals = [
      ['update of a missing document', ':commit', { writes: [update('a', { updateMask: { fieldPaths: ['a'] }, currentDocument: { exists: true } })] }, 404, 'NOT_FOUND'],
      ['body that is not JSON', ':commit', '{', 400, 'INVALID_ARGUMENT'],
      ['unknown method', ':listen', {}, 501, 'UNIMPLEMENTED'],
      ['transaction', ':commit', { writes: [], transaction: 'abc' }, 501, 'UNIMPLEMENTED'],
      ['verify write without a precondition', ':commit', { writes: [{ verify: name('R', 'r') }] }, 400, 'INVALID_ARGUMENT'],
      ['precondition on both existence and update time', ':commit', { writes: [update('a', { currentDocument: { exists: true, updateTime: '2020-01-01T00:00:00Z' } })] }, 400, 'INVALID_ARGUMENT'],
      ['field transform', ':commit', { writes: [update('a', { updateTransforms: [{ fieldPath: 'a', setToServerValue: 'REQUEST_TIME' }] })] }, 501, 'UNIMPLEMENTED'],
      ['unquoted mask path that needs quotes', ':commit', { writes: [update('file-name', { updateMask: { fieldPaths: ['file-name'] } })] }, 400, 'INVALID_ARGUMENT'],
      ['reserved field name __proto__ (would be lost)', ':commit', { writes: [update('__proto__')] }, 400, 'INVALID_ARGUMENT'],
      ['reserved field name inside a map', ':commit', { writes: [{ update: { name: name('R', 'r'), fields: { m: { mapValue: { fields: { __x__: { nullValue: null } } } } } } }] }, 400, 'INVALID_ARGUMENT'],
      ['reserved name in an update mask', ':commit', { writes: [update('a', { updateMask: { fieldPaths: ['a', '__proto__'] } })] }, 400, 'INVALID_ARGUMENT'],
      ['field missing from the mask', ':commit', { writes: [update('a', { updateMask: { fieldPaths: ['b'] } })] }, 400, 'INVALID_ARGUMENT'],
      ['document name of another project', ':commit', { writes: [{ update: { name: 'projects/other/databases/(default)/documents/R/r', fields: {} } }] }, 400, 'INVALID_ARGUMENT'],
      ['collection name in place of a document', ':batchGet', { documents: [`${DB}/documents/R`] }, 400, 'INVALID_ARGUMENT'],
      ['unknown value type', ':commit', { writes: [{ update: { name: name('R', 'r'), fields: { a: { fancyValue: 1 } } } }] }, 501, 'UNIMPLEMENTED'],
      ['array inside an array', ':commit', { writes: [{ update: { name: name('R', 'r'), fields: { a: { arrayValue: { values: [{ arrayValue: {} }] } } } } }] }, 400, 'INVALID_ARGUMENT'],
      ['batchGet with a mask', ':batchGet', { documents: [name('R', 'r')], mask: { fieldPaths: ['a'] } }, 501, 'UNIMPLEMENTED'],
      ['inequality filter', ':runQuery', q({ where: { fieldFilter: { field: field('a'), op: 'LESS_THAN', value: { integerValue: '1' } } } }), 501, 'UNIMPLEMENTED'],
      ['OR filter', ':runQuery', q({ where: { compositeFilter: { op: 'OR', filters: [{ fieldFilter: { field: field('a'), op: 'EQUAL', value: { integerValue: '1' } } }] } } }), 501, 'UNIMPLEMENTED'],
      ['unary filter', ':runQuery', q({ where: { unaryFilter: { op: 'IS_NULL', field: field('a') } } }), 501, 'UNIMPLEMENTED'],
      ['cursor', ':runQuery', q({ orderBy: [{ field: field('a') }], startAt: { values: [{ integerValue: '1' }] } }), 501, 'UNIMPLEMENTED'],
      ['offset', ':runQuery', q({ offset: 2 }), 501, 'UNIMPLEMENTED'],
      ['projection', ':runQuery', q({ select: { fields: [field('a')] } }), 501, 'UNIMPLEMENTED'],
      ['collection group', ':runQuery', { structuredQuery: { from: [{ collectionId: 'R', allDescendants: true }] } }, 501, 'UNIMPLEMENTED'],
      ['negative limit', ':runQuery', q({ limit: -1 }), 400, 'INVALID_ARGUMENT'],
      ['aggregation', ':runAggregationQuery', { structuredAggregationQuery: {} }, 501, 'UNIMPLEMENTED'],
    ];
    for (const [title, rpc, body, status, statusText] of refusals) {
      it(`refuses: ${title} (${status}), with the allow-origin header`, async () => {
        const res = await fetch(`${server.url}/v1/${DB}/documents${rpc}`, {
          method: 'POST',
          headers: { origin: PAGE, 'content-type': 'text/plain' },
          body: typeof body === 'string' ? body : JSON.stringify(body),
        });
        assert.equal(res.status, status);
        assert.equal(res.headers.get('access-control-allow-origin'), PAGE);
        const json = await res.json();
        assert.equal(json.error.code, status);
        assert.equal(json.error.status, statusText);
        assert.ok(json.error.message.length > 0);
      });
    }

    it('refuses methods other than POST on the API', async () => {
      const res = await fetch(`${server.url}/v1/${DB}/documents/R/r`, { headers: { origin: PAGE } });
      assert.equal(res.status, 501);
      assert.equal(res.headers.get('access-control-allow-origin'), PAGE);
    });

    it('writes nothing when a commit is refused', async () => {
      const res = await raw(':commit', {
        writes: [{ update: { name: name('R', 'first'), fields: {} } }, { update: { name: name('R', 'second'), fields: { a: { fancyValue: 1 } } } }],
      });
      assert.equal(res.status, 501);
      const got = await (await raw(':batchGet', { documents: [name('R', 'first')] })).json();
      assert.ok(got[0].missing);
    });
  });
});

describe('document store data folder', () => {
  it('keeps documents across a restart and replaces its file atomically', async (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'docstore-'));
    const open = [];
    t.after(async () => {
      for (const c of open.reverse()) await c();
      fs.rmSync(dir, { recursive: true, force: true });
    });
    const start = async () => {
      const server = await startDocStore({ dataDir: dir });
      open.push(() => server.close());
      const { app, db } = await connect(server.port);
      open.push(() => deleteApp(app));
      return db;
    };
    let db = await start();
    await setDoc(doc(db, 'ORVANE', 'r', 'APP_USERS', 'u1'), { phoneNo: '555', createOn: 1700000000000 });
    await assert.rejects(updateDoc(doc(db, 'ORVANE', 'r', 'APP_USERS', 'u2'), { a: 1 }));
    assert.deepEqual(fs.readdirSync(dir), ['documents.json']);
    for (const c of open.splice(0).reverse()) await c();

    db = await start();
    const snap = await getDoc(doc(db, 'ORVANE', 'r', 'APP_USERS', 'u1'));
    assert.deepEqual(snap.data(), { phoneNo: '555', createOn: 1700000000000 });
    assert.equal((await getDoc(doc(db, 'ORVANE', 'r', 'APP_USERS', 'u2'))).exists(), false);
  });

  it('a saved file that cannot be read back stops the start naming the file and the way out', async (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'docstore-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const file = path.join(dir, 'documents.json');
    for (const text of ['{"version":1,"documents":[["projects/p/data', '{"version":1}']) {
      fs.writeFileSync(file, text);
      await assert.rejects(startDocStore({ dataDir: dir }), (e) => e.message.includes(file) && /move the file away/.test(e.message));
    }
  });

  it('wipes a database through the reset address', async (t) => {
    const server = await startDocStore();
    const { app, db } = await connect(server.port);
    t.after(async () => { await deleteApp(app); await server.close(); });
    await setDoc(doc(db, 'A', 'a'), { v: 1 });
    const res = await fetch(`${server.url}/emulator/v1/${DB}/documents`, { method: 'DELETE' });
    assert.equal(res.status, 200);
    assert.equal((await getDoc(doc(db, 'A', 'a'))).exists(), false);
  });
});
