import 'fake-indexeddb/auto';
import { IDBFactory, IDBObjectStore as FakeObjectStore } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { BrowserNoteStore, NOTES_DATABASE, NOTES_VERSION } from './browser-note-store';
import { SUMMARY_PAGES, newestFirst, summaryOf } from './note-summaries';
import type { StoredNote } from './note-store';

const ID = (n: number) => `01890a5d-ac96-774b-bcce-${String(n).padStart(12, '0')}`;
const T0 = 1_800_000_000_000;

let factory: IDBFactory;
let time: number;
const store = () => new BrowserNoteStore('', { indexedDB: factory, now: () => time });

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

async function records(): Promise<StoredNote[]> {
  const db = await request(factory.open(NOTES_DATABASE, NOTES_VERSION));
  const all = (await request(db.transaction('notes_v3').objectStore('notes_v3').getAll())) as StoredNote[];
  db.close();
  return all;
}

beforeEach(() => {
  factory = new IDBFactory();
  time = T0;
});

describe('writeNotes', () => {
  it('stores each note as the same forced, confirmed writeNote would', async () => {
    const setup = async (s: BrowserNoteStore) => {
      await s.writeNote(ID(1), 'one, local');
      await s.writeNote(ID(2), 'two', false, 5);
      await s.writeNote(ID(3), 'three');
      await s.deleteNote(ID(3));
    };
    const writes = [
      { id: ID(1), content: '# One\nfrom the server #a', confirmedRev: 4 },
      { id: ID(2), content: 'stale', confirmedRev: 5 },
      { id: ID(3), content: 'revived', confirmedRev: 2 },
      { id: ID(4), content: 'new', confirmedRev: 1 },
      { id: ID(5), content: 'unconfirmed' },
    ];
    const batched = store();
    await setup(batched);
    const batchResult = await batched.writeNotes(writes);
    const batchRecords = await records();
    const batchHistory = await batched.history();

    factory = new IDBFactory();
    const single = store();
    await setup(single);
    const singleResult = [];
    for (const w of writes) singleResult.push(await single.writeNote(w.id, w.content, true, w.confirmedRev));

    expect(batchResult).toEqual(singleResult);
    expect(batchRecords).toEqual(await records());
    expect(batchHistory).toEqual(await single.history());
    expect(await batched.listNoteSummaries()).toEqual(newestFirst(batchRecords.filter((r) => r.deletedAt == null).map(summaryOf)));
  });

  it('stores nothing when one write fails, and refuses an id written twice', async () => {
    const s = store();
    await s.writeNote(ID(1), 'kept');
    const put = FakeObjectStore.prototype.put;
    const spy = vi.spyOn(FakeObjectStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, ...args) {
      if (this.name === SUMMARY_PAGES) throw new Error('quota exceeded');
      return put.apply(this, args);
    });
    await expect(s.writeNotes([{ id: ID(1), content: 'changed' }, { id: ID(2), content: 'new' }])).rejects.toThrow('quota exceeded');
    spy.mockRestore();
    await expect(s.writeNotes([{ id: ID(2), content: 'a' }, { id: ID(2), content: 'b' }])).rejects.toThrow('twice');
    expect(await records()).toMatchObject([{ id: ID(1), content: 'kept', rev: 1 }]);
    expect(await s.listNotes()).toMatchObject([{ id: ID(1), rev: 1 }]);
  });

  it('keeps live notes as they are when asked, writing the absent and deleted ones', async () => {
    const s = store();
    // Enough notes that the store looks the batch up by key range, with live ones inside that range.
    for (const n of [3, 7, 12]) await s.writeNote(ID(n), `local ${n}`);
    await s.deleteNote(ID(12));
    time += 1;
    const writes = Array.from({ length: 15 }, (_, n) => ({ id: ID(n), content: `# Pulled ${n}`, confirmedRev: 2 }));
    const stored = await s.writeNotes(writes, true);
    expect(stored.map((r) => (r ? r.content : null))).toEqual(writes.map((w, n) => (n === 3 || n === 7 ? null : w.content)));
    expect(stored[12]).toMatchObject({ rev: 3, confirmedRev: 2 });
    const live = (await records()).filter((r) => r.deletedAt == null);
    expect(live).toHaveLength(15);
    expect(live.filter((r) => r.content.startsWith('local')).map((r) => r.id)).toEqual([ID(3), ID(7)]);
    expect(await s.listNoteSummaries()).toEqual(newestFirst(live.map(summaryOf)));
  });

  it('reads many notes in order, deleted and absent ones as null', async () => {
    const s = store();
    await s.writeNote(ID(1), 'one');
    await s.writeNote(ID(2), 'two');
    await s.deleteNote(ID(2));
    expect((await s.readNotes([ID(3), ID(2), ID(1)])).map((n) => n?.content ?? null)).toEqual([null, null, 'one']);
  });
});

describe('upgrade of a version 4 database', () => {
  it('replaces the single summaries by pages and finds pending deletions by index', async () => {
    const live: StoredNote = { id: ID(1), title: 'Live', content: 'Live\nbody #t', rev: 2, createdAt: 1, updatedAt: 2, deletedAt: null };
    const gone: StoredNote = { id: ID(2), title: 'Untitled', content: '', rev: 3, createdAt: 1, updatedAt: 3, deletedAt: 3, deleteBaseRev: 2 };
    const old = factory.open(NOTES_DATABASE, 4);
    old.onupgradeneeded = () => {
      old.result.createObjectStore('notes_v3', { keyPath: 'id' });
      old.result.createObjectStore('history', { autoIncrement: true }).createIndex('savedAt', 'savedAt');
      old.result.createObjectStore('summaries', { keyPath: 'id' });
    };
    const db = await request(old);
    const tx = db.transaction(['notes_v3', 'summaries'], 'readwrite');
    for (const r of [live, gone]) tx.objectStore('notes_v3').put(r);
    tx.objectStore('summaries').put(summaryOf(live));
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();

    const s = store();
    expect(await s.listNoteSummaries()).toEqual([summaryOf(live)]);
    expect(await s.pendingDeletes()).toEqual([{ id: ID(2), deleteBaseRev: 2 }]);
    const upgraded = await request(factory.open(NOTES_DATABASE, NOTES_VERSION));
    expect([...upgraded.objectStoreNames].sort()).toEqual(['history', 'notes_v3', 'summary_pages']);
    upgraded.close();
    expect(await records()).toEqual([live, gone]);
  });
});
