import 'fake-indexeddb/auto';
import { IDBFactory, IDBObjectStore as FakeObjectStore } from 'fake-indexeddb';
import fc from 'fast-check';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { BrowserNoteStore, NOTES_DATABASE, NOTES_VERSION } from './browser-note-store';
import type { StoredNote } from './note-store';
import { newestFirst, summaryOf, SUMMARY_PAGES } from './note-summaries';

const IDS = [
  '01890a5d-ac96-774b-bcce-b302099a8057',
  '01890a5d-ac96-774b-bcce-b302099a8058',
  '01890a5d-ac96-774b-bcce-b302099a8059',
  '01890a5d-ac96-774b-bcce-b302099a805a',
];
const T0 = 1_800_000_000_000;

let factory: IDBFactory;
let time: number;

function store(scope = ''): BrowserNoteStore {
  return new BrowserNoteStore(scope, { indexedDB: factory, now: () => time });
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

async function readStore(name: string, storeName: string): Promise<unknown[]> {
  const db = await request(factory.open(name, NOTES_VERSION));
  const all = await request(db.transaction(storeName).objectStore(storeName).getAll());
  db.close();
  return all;
}

/** What listing by reading every full record gives. */
async function fullRecordListing(name = NOTES_DATABASE) {
  const records = (await readStore(name, 'notes_v3')) as StoredNote[];
  return newestFirst(records.filter((r) => r.deletedAt == null).map(summaryOf));
}

beforeEach(() => {
  factory = new IDBFactory();
  time = T0;
});

describe('upgrade of a version 3 database', () => {
  it('builds one summary per live note and leaves records and history as they were', async () => {
    const records: StoredNote[] = [
      { id: IDS[0], title: 'Plan', content: '# Plan\nBuy #milk and `#not`\nthen rest', rev: 3, createdAt: 1, updatedAt: 9, deletedAt: null, confirmedRev: 7 },
      { id: IDS[1], title: 'Untitled', content: '', rev: 2, createdAt: 1, updatedAt: 5, deletedAt: 5, deleteBaseRev: 4 },
      { id: IDS[2], title: 'Same time', content: 'Same time', rev: 1, createdAt: 2, updatedAt: 9, deletedAt: null },
    ];
    const snapshot = { id: IDS[1], content: 'gone', savedAt: T0 - 1, deleted: true };
    const old = factory.open(NOTES_DATABASE, 3);
    old.onupgradeneeded = () => {
      old.result.createObjectStore('notes_v3', { keyPath: 'id' });
      old.result.createObjectStore('history', { autoIncrement: true }).createIndex('savedAt', 'savedAt');
    };
    const db = await request(old);
    const tx = db.transaction(['notes_v3', 'history'], 'readwrite');
    for (const r of records) tx.objectStore('notes_v3').put(r);
    tx.objectStore('history').add(snapshot);
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();

    const s = store();
    expect(await s.listNoteSummaries()).toEqual([
      { id: IDS[0], title: 'Plan', rev: 3, createdAt: 1, updatedAt: 9, preview: 'Buy #milk and #not then rest', tags: ['milk'] },
      { id: IDS[2], title: 'Same time', rev: 1, createdAt: 2, updatedAt: 9, preview: '', tags: [] },
    ]);
    expect(await s.listNotes()).toEqual([
      { id: IDS[0], title: 'Plan', rev: 3, updatedAt: 9 },
      { id: IDS[2], title: 'Same time', rev: 1, updatedAt: 9 },
    ]);
    expect(await readStore(NOTES_DATABASE, 'notes_v3')).toEqual(records);
    expect(await s.history()).toEqual([snapshot]);
    expect(await s.pendingDeletes()).toEqual([{ id: IDS[1], deleteBaseRev: 4 }]);
  });

  it('summarises legacy records under their converted ids', async () => {
    const scope = ':["https://sync.example","vault-7"]';
    const old = factory.open(NOTES_DATABASE + scope, 2);
    old.onupgradeneeded = () => old.result.createObjectStore('notes', { keyPath: 'id' });
    const db = await request(old);
    await request(
      db
        .transaction('notes', 'readwrite')
        .objectStore('notes')
        .put({ id: 'note-1700000000000-a', title: 'Old', content: 'Old\n#x', rev: 1, createdAt: 1, updatedAt: 1, deletedAt: null }),
    );
    db.close();
    const s = store(scope);
    const listed = await s.listNoteSummaries();
    expect(listed).toEqual(await fullRecordListing(NOTES_DATABASE + scope));
    expect(listed).toHaveLength(1);
    expect(listed[0].id).not.toBe('note-1700000000000-a');
    expect(listed[0].tags).toEqual(['x']);
  });
});

describe('summaries kept with the records', () => {
  it('list exactly what the full records give after random writes, deletes and confirmations', async () => {
    const text = fc.constantFrom('', 'a', '# T\nbody #tag', 'x\n\ny z', '#tag only', 'longer text that is longer');
    const op = fc.oneof(
      fc.record({ kind: fc.constant('write' as const), id: fc.constantFrom(...IDS), text, confirmed: fc.option(fc.integer({ min: 1, max: 3 }), { nil: undefined }) }),
      fc.record({ kind: fc.constant('delete' as const), id: fc.constantFrom(...IDS) }),
      fc.record({ kind: fc.constant('confirm' as const), id: fc.constantFrom(...IDS), text, rev: fc.integer({ min: 1, max: 5 }) }),
      fc.record({ kind: fc.constant('tick' as const), ms: fc.integer({ min: 0, max: 3 }) }),
    );
    await fc.assert(
      fc.asyncProperty(fc.array(op, { maxLength: 30 }), async (ops) => {
        factory = new IDBFactory();
        time = T0;
        const s = store();
        for (const o of ops) {
          if (o.kind === 'tick') time += o.ms;
          else if (o.kind === 'write') await s.writeNote(o.id, o.text, false, o.confirmed);
          else if (o.kind === 'delete') await s.deleteNote(o.id);
          else await s.confirmNote(o.id, o.text, o.rev);
        }
        const listed = await s.listNoteSummaries();
        const expected = await fullRecordListing();
        expect(listed).toEqual(expected);
        expect(await store().listNotes()).toEqual(expected.map(({ id, title, rev, updatedAt }) => ({ id, title, rev, updatedAt })));
      }),
      { seed: 24, numRuns: 80 },
    );
    // Eighty fresh databases: room for a loaded machine.
  }, 120_000);

  it('stores neither the note nor its summary when putting the summary fails', async () => {
    const s = store();
    await s.writeNote(IDS[0], '# Kept\nbody');
    const put = FakeObjectStore.prototype.put;
    const spy = vi.spyOn(FakeObjectStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, ...args) {
      if (this.name === SUMMARY_PAGES) throw new Error('quota exceeded');
      return put.apply(this, args);
    });
    await expect(s.writeNote(IDS[0], '# Changed')).rejects.toThrow('quota exceeded');
    spy.mockRestore();
    expect(await s.readNote(IDS[0])).toMatchObject({ rev: 1, content: '# Kept\nbody' });
    expect(await s.listNoteSummaries()).toEqual(await fullRecordListing());
  });
});
