import 'fake-indexeddb/auto';
import { IDBFactory, IDBObjectStore as FakeObjectStore } from 'fake-indexeddb';
import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BrowserNoteStore, NOTES_DATABASE, NOTES_VERSION, SYNC_DATABASE } from './browser-note-store';
import { convertLegacyNoteId } from './note-id';
import { HISTORY_RETENTION_MS, type StoredNote } from './note-store';
import { BLOCKED_MESSAGE } from './open-database';

const A = '01890a5d-ac96-774b-bcce-b302099a8057';
const B = '01890a5d-ac96-774b-bcce-b302099a8058';
const C = '01890a5d-ac96-774b-bcce-b302099a8059';
const T0 = 1_800_000_000_000;

let factory: IDBFactory;
let time: number;
const clock = () => time;

function store(scope = ''): BrowserNoteStore {
  return new BrowserNoteStore(scope, { indexedDB: factory, now: clock });
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

// Opens a database the way an older page version left it.
function openRaw(name: string, version: number, upgrade: (db: IDBDatabase) => void = () => {}): Promise<IDBDatabase> {
  const req = factory.open(name, version);
  req.onupgradeneeded = () => upgrade(req.result);
  return request(req);
}

async function allRecords(name: string, storeName: string): Promise<unknown[]> {
  const db = await openRaw(name, NOTES_VERSION);
  const records = await request(db.transaction(storeName).objectStore(storeName).getAll());
  db.close();
  return records;
}

beforeEach(() => {
  factory = new IDBFactory();
  time = T0;
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('writing and reading', () => {
  it('counts revisions, keeps createdAt and derives the title', async () => {
    const s = store();
    const first = await s.writeNote(A, '# Plan\nbody');
    expect(first).toEqual({
      id: A,
      title: 'Plan',
      content: '# Plan\nbody',
      rev: 1,
      createdAt: T0,
      updatedAt: T0,
      deletedAt: null,
    });
    time += 5;
    const second = await s.writeNote(A, 'Renamed');
    expect(second).toMatchObject({ rev: 2, createdAt: T0, updatedAt: T0 + 5, title: 'Renamed' });
    expect(await s.readNote(A)).toEqual(second);
    expect(await store().readNote(A)).toEqual(second);
  });

  it('lists live notes newest first, equal times in key order', async () => {
    const s = store();
    await s.writeNote(C, 'c');
    await s.writeNote(A, 'a');
    time += 1;
    await s.writeNote(B, 'b');
    await s.deleteNote(C);
    expect(await s.listNotes()).toEqual([
      { id: B, title: 'b', rev: 1, updatedAt: T0 + 1 },
      { id: A, title: 'a', rev: 1, updatedAt: T0 },
    ]);
  });

  it('rejects an id that is not a UUID version 7 before opening anything', async () => {
    const open = vi.spyOn(factory, 'open');
    await expect(store().writeNote('note-1700000000000-x', 'text')).rejects.toThrow(/^Expected a UUIDv7 note ID$/);
    await expect(store().writeNote(A.toUpperCase(), 'text')).rejects.toThrow('Expected a UUIDv7 note ID');
    expect(open).not.toHaveBeenCalled();
  });

  it('keeps scopes apart, sync state included', async () => {
    const local = store('');
    const account = store(':["https://sync.example","k"]');
    await local.writeNote(A, 'local');
    await account.writeSyncState('key', 'account value');
    expect(await account.readNote(A)).toBeNull();
    expect(await account.listNotes()).toEqual([]);
    expect(await local.readSyncState('key')).toBeNull();
    expect(await account.readSyncState('key')).toBe('account value');
    const names = (await factory.databases()).map((d) => d.name).sort();
    expect(names).toEqual([NOTES_DATABASE, NOTES_DATABASE + ':["https://sync.example","k"]', SYNC_DATABASE, SYNC_DATABASE + ':["https://sync.example","k"]'].sort());
  });
});

describe('deleting', () => {
  it('does nothing for a note that was never written', async () => {
    const s = store();
    await expect(s.deleteNote(A, 4)).resolves.toBeUndefined();
    expect(await allRecords(NOTES_DATABASE, 'notes_v3')).toEqual([]);
    expect(await s.history()).toEqual([]);
  });

  it('soft-deletes, remembers the rev, and revives on the next write', async () => {
    const s = store();
    await s.writeNote(A, 'keep me', false, 3);
    time += 10;
    await s.deleteNote(A, 7);
    expect(await s.readNote(A)).toBeNull();
    expect(await s.pendingDeletes()).toEqual([{ id: A, deleteBaseRev: 7 }]);
    const [deleted] = (await allRecords(NOTES_DATABASE, 'notes_v3')) as StoredNote[];
    expect(deleted).toEqual({
      id: A,
      title: 'Untitled',
      content: '',
      rev: 2,
      createdAt: T0,
      updatedAt: T0 + 10,
      deletedAt: T0 + 10,
      deleteBaseRev: 7,
    });
    expect((await s.history())[0]).toEqual({ id: A, content: 'keep me', savedAt: T0 + 10, deleted: true });

    // A fresh instance learns the deleted record's rev from readNote.
    const later = store();
    expect(await later.readNote(A)).toBeNull();
    time += 10;
    const revived = await later.writeNote(A, 'back');
    expect(revived).toEqual({ id: A, title: 'back', content: 'back', rev: 3, createdAt: T0, updatedAt: T0 + 20, deletedAt: null });
    expect(await later.pendingDeletes()).toEqual([]);
    // Reviving from "" is a change of a deleted record: nothing to checkpoint.
    expect(await later.history()).toHaveLength(1);
  });

  it('leaves no pending deletion without a base', async () => {
    const s = store();
    await s.writeNote(A, 'x');
    await s.deleteNote(A);
    expect(await s.pendingDeletes()).toEqual([]);
  });
});

describe('confirmation', () => {
  it('ignores a confirmed write that is not newer and clears confirmation on an ordinary write', async () => {
    const s = store();
    const confirmed = await s.writeNote(A, 'server text', false, 5);
    expect(confirmed).toMatchObject({ rev: 1, confirmedRev: 5 });
    expect(await s.writeNote(A, 'older server text', false, 5)).toEqual(confirmed);
    expect(await s.writeNote(A, 'older still', false, 4)).toEqual(confirmed);
    expect((await s.readNote(A))?.content).toBe('server text');
    const newer = await s.writeNote(A, 'newer server text', false, 6);
    expect(newer).toMatchObject({ rev: 2, confirmedRev: 6 });
    const edited = await s.writeNote(A, 'local edit');
    expect(edited.rev).toBe(3);
    expect(edited).not.toHaveProperty('confirmedRev');
  });

  it('confirms only the live text that was sent, and only upward', async () => {
    const s = store();
    const written = await s.writeNote(A, 'text');
    time += 1000;
    await s.confirmNote(A, 'other text', 9);
    expect(await s.readNote(A)).toEqual(written);
    await s.confirmNote(A, 'text', 9);
    expect(await s.readNote(A)).toEqual({ ...written, confirmedRev: 9 });
    await s.confirmNote(A, 'text', 8);
    expect((await s.readNote(A))?.confirmedRev).toBe(9);
    await s.deleteNote(A);
    await s.confirmNote(A, '', 10);
    await s.confirmNote(B, 'missing', 1);
    const records = (await allRecords(NOTES_DATABASE, 'notes_v3')) as StoredNote[];
    expect(records).toHaveLength(1);
    expect(records[0].confirmedRev).toBeUndefined();
    expect(records[0].rev).toBe(2);
  });
});

describe('history checkpoints', () => {
  it('checkpoints the first change after load, then at most once a minute', async () => {
    const s = store();
    await s.writeNote(A, 'v1');
    await s.writeNote(A, 'v2'); // this instance wrote rev 1 and never checkpointed: counts from 0
    time += 30_000;
    await s.writeNote(A, 'v3');
    time += 30_000;
    await s.writeNote(A, 'v4');
    expect((await s.history()).map((e) => e.content)).toEqual(['v3', 'v1']);

    // The same text again raises rev but leaves no snapshot.
    time += 120_000;
    expect((await s.writeNote(A, 'v4')).rev).toBe(5);
    expect(await s.history()).toHaveLength(2);

    // A new page load checkpoints its first change at once.
    const reloaded = store();
    time += 1;
    await reloaded.writeNote(A, 'v5');
    expect((await reloaded.history())[0]).toMatchObject({ content: 'v4', savedAt: time, deleted: false });
  });

  it('checkpoints a cut to less than half, a forced write, and a note changed elsewhere', async () => {
    const s = store();
    await s.writeNote(A, 'x'.repeat(10));
    await s.writeNote(A, 'x'.repeat(9)); // first change: checkpoint
    await s.writeNote(A, 'x'.repeat(5)); // 5 of 9 is not less than half
    await s.writeNote(A, 'x'.repeat(2)); // cut: checkpoint
    await s.writeNote(A, 'y', true); // forced: checkpoint
    await s.writeNote(A, 'z'); // no trigger
    const other = store();
    await other.readNote(A);
    time += 1;
    await other.writeNote(A, 'from the other tab'); // other's first change: checkpoint
    await s.writeNote(A, 'first tab again'); // rev moved under s: checkpoint
    expect((await s.history()).map((e) => e.content)).toEqual([
      'from the other tab',
      'z',
      'xx',
      'x'.repeat(5),
      'x'.repeat(10),
    ]);
  });

  it('lists history as summaries in the same order, and reads one text by its key until it expires', async () => {
    const s = store();
    const long = '# Long\n' + 'w'.repeat(1000);
    await s.writeNote(A, long);
    await s.writeNote(A, 'short'); // snapshot of the long text
    time += 1;
    await s.deleteNote(A); // snapshot "short", deleted
    const summaries = await s.historySummaries();
    expect(summaries.map(({ id, title, savedAt, deleted }) => ({ id, title, savedAt, deleted }))).toEqual(
      (await s.history()).map((e) => ({ id: e.id, title: e.content.slice(0, 200), savedAt: e.savedAt, deleted: e.deleted })),
    );
    expect(await s.historySnapshot(summaries[1].key)).toEqual({ id: A, content: long, savedAt: T0, deleted: false });
    expect(await s.historySnapshot(summaries[0].key + 1000)).toBeNull();
    time = T0 + HISTORY_RETENTION_MS + 1;
    expect(await s.historySnapshot(summaries[1].key)).toBeNull();
    expect((await s.historySummaries()).map((e) => e.title)).toEqual(['short']);
  });

  it('returns 30 days of history and prunes older entries on the next checkpoint', async () => {
    const s = store();
    await s.writeNote(A, 'a0');
    await s.writeNote(A, 'a1'); // snapshot "a0" at T0
    time = T0 + HISTORY_RETENTION_MS;
    expect((await s.history()).map((e) => e.content)).toEqual(['a0']);
    time += 1;
    expect(await s.history()).toEqual([]);
    expect(await allRecords(NOTES_DATABASE, 'history')).toHaveLength(1);
    await s.writeNote(A, 'a2'); // checkpoint "a1", prune "a0"
    expect(await allRecords(NOTES_DATABASE, 'history')).toEqual([{ id: A, content: 'a1', savedAt: time, deleted: false }]);
  });
});

describe('failures', () => {
  it('stores nothing of a write whose transaction aborts', async () => {
    const s = store();
    await s.writeNote(A, 'long original text');
    const put = vi.spyOn(FakeObjectStore.prototype, 'put').mockImplementationOnce(() => {
      throw new Error('disk full');
    });
    await expect(s.writeNote(A, 'short')).rejects.toThrow('disk full');
    put.mockRestore();
    expect(await s.readNote(A)).toMatchObject({ rev: 1, content: 'long original text' });
    expect(await s.history()).toEqual([]);
    // The failed call left the in-memory maps alone: the next change still checkpoints.
    await s.writeNote(A, 'long original text, edited');
    expect(await s.history()).toHaveLength(1);
  });

  it('fails with the open error and does not retry the open', async () => {
    (await openRaw(NOTES_DATABASE, 9)).close();
    const open = vi.spyOn(factory, 'open');
    const s = store();
    await expect(s.listNotes()).rejects.toMatchObject({ name: 'VersionError' });
    await expect(s.readNote(A)).rejects.toMatchObject({ name: 'VersionError' });
    expect(open).toHaveBeenCalledTimes(1);
  });

  it("rejects with a sentence when another tab's old connection blocks the upgrade", async () => {
    const blocker = await openRaw(NOTES_DATABASE, 2, (db) => db.createObjectStore('notes', { keyPath: 'id' }));
    const s = store();
    await expect(s.listNotes()).rejects.toThrow(BLOCKED_MESSAGE);
    expect(BLOCKED_MESSAGE).toMatch(/close the app's other tabs/i);
    // Once the other tab is gone the upgrade completes, but the connection is
    // not kept: it must not block a later upgrade in turn.
    blocker.close();
    await vi.waitFor(async () => {
      const dbs = await factory.databases();
      expect(dbs.find((d) => d.name === NOTES_DATABASE)?.version).toBe(NOTES_VERSION);
    });
    let blocked = false;
    const next = factory.open(NOTES_DATABASE, NOTES_VERSION + 1);
    next.onblocked = () => {
      blocked = true;
    };
    (await request(next)).close();
    expect(blocked).toBe(false);
  });

  it('closes itself for another page’s version change and reopens on the next call', async () => {
    const s = store();
    await s.writeNote(A, 'before');
    await s.writeSyncState('k', 'v');
    let blocked = false;
    const removal = factory.deleteDatabase(NOTES_DATABASE);
    removal.onblocked = () => {
      blocked = true;
    };
    await request(removal);
    expect(blocked).toBe(false);
    expect(await s.listNotes()).toEqual([]);
    expect(await s.readSyncState('k')).toBe('v');
    await request(factory.deleteDatabase(SYNC_DATABASE));
    expect(await s.readSyncState('k')).toBeNull();
  });
});

describe('sync state', () => {
  it('reads null for a missing or non-text value and replaces values', async () => {
    const s = store();
    expect(await s.readSyncState('missing')).toBeNull();
    await s.writeSyncState('k', 'one');
    await s.writeSyncState('k', 'two');
    expect(await s.readSyncState('k')).toBe('two');
    const db = await request(factory.open(SYNC_DATABASE, 1));
    await request(db.transaction('sync_state', 'readwrite').objectStore('sync_state').put(42, 'number'));
    db.close();
    expect(await s.readSyncState('number')).toBeNull();
  });
});

describe('upgrade from legacy versions', () => {
  const scope = ':["https://sync.example","vault-7"]';
  const name = NOTES_DATABASE + scope;

  it('renames "notes", converts legacy ids and keeps deleted text as snapshots', async () => {
    const legacyLive = { id: 'note-1700000000000-a', title: 'Live', content: 'Live text', rev: 4, createdAt: 1, updatedAt: 2, deletedAt: null };
    const legacyGone = { id: 'gone', title: 'Gone', content: 'Gone text', rev: 2, createdAt: 1, updatedAt: 3, deletedAt: 3 };
    const current = { id: A, title: 'Cur', content: 'Cur', rev: 1, createdAt: 1, updatedAt: 1, deletedAt: null };
    const db = await openRaw(name, 2, (d) => d.createObjectStore('notes', { keyPath: 'id' }));
    const tx = db.transaction('notes', 'readwrite');
    for (const r of [legacyLive, legacyGone, current]) tx.objectStore('notes').put(r);
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();

    const s = store(scope);
    const liveId = convertLegacyNoteId('vault-7', legacyLive.id);
    const goneId = convertLegacyNoteId('vault-7', legacyGone.id);
    expect(await s.listNotes()).toEqual([
      { id: liveId, title: 'Live', rev: 4, updatedAt: 2 },
      { id: A, title: 'Cur', rev: 1, updatedAt: 1 },
    ]);
    expect(await s.history()).toEqual([{ id: goneId, content: 'Gone text', savedAt: T0, deleted: true }]);
    const upgraded = await openRaw(name, NOTES_VERSION);
    expect([...upgraded.objectStoreNames].sort()).toEqual(['history', 'notes_v3', 'summary_pages']);
    const ids = ((await request(upgraded.transaction('notes_v3').objectStore('notes_v3').getAll())) as StoredNote[]).map((r) => r.id);
    upgraded.close();
    expect(ids.sort()).toEqual([liveId, goneId, A].sort());
  });

  it('rewrites the ids of an existing history without adding snapshots', async () => {
    const db = await openRaw(name, 2, (d) => {
      d.createObjectStore('notes', { keyPath: 'id' });
      d.createObjectStore('history', { autoIncrement: true }).createIndex('savedAt', 'savedAt');
    });
    const tx = db.transaction(['notes', 'history'], 'readwrite');
    tx.objectStore('notes').put({ id: 'old', title: 'Old', content: '', rev: 2, createdAt: 1, updatedAt: 2, deletedAt: 2 });
    tx.objectStore('history').add({ id: 'old', content: 'old text', savedAt: T0 - 5, deleted: true });
    tx.objectStore('history').add({ id: B, content: 'b text', savedAt: T0 - 4, deleted: false });
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();

    const newId = convertLegacyNoteId('vault-7', 'old');
    expect(await store(scope).history()).toEqual([
      { id: B, content: 'b text', savedAt: T0 - 4, deleted: false },
      { id: newId, content: 'old text', savedAt: T0 - 5, deleted: true },
    ]);
  });
});

describe('against a model', () => {
  it('agrees with a plain map on revisions, liveness and pending deletions', async () => {
    const op = fc.oneof(
      fc.record({ kind: fc.constant('write' as const), id: fc.constantFrom(A, B), text: fc.string({ maxLength: 6 }), confirmed: fc.option(fc.integer({ min: 1, max: 4 }), { nil: undefined }) }),
      fc.record({ kind: fc.constant('delete' as const), id: fc.constantFrom(A, B), base: fc.option(fc.integer({ min: 1, max: 4 }), { nil: undefined }) }),
      fc.record({ kind: fc.constant('tick' as const), ms: fc.integer({ min: 0, max: 90_000 }) }),
    );
    await fc.assert(
      fc.asyncProperty(fc.array(op, { maxLength: 25 }), async (ops) => {
        factory = new IDBFactory();
        time = T0;
        const s = store();
        const model = new Map<string, { rev: number; content: string; live: boolean; base?: number; confirmed?: number }>();
        for (const o of ops) {
          if (o.kind === 'tick') {
            time += o.ms;
          } else if (o.kind === 'write') {
            const prev = model.get(o.id);
            if (o.confirmed !== undefined && prev?.confirmed !== undefined && prev.confirmed >= o.confirmed) {
              expect((await s.writeNote(o.id, o.text, false, o.confirmed)).rev).toBe(prev.rev);
              continue;
            }
            await s.writeNote(o.id, o.text, false, o.confirmed);
            model.set(o.id, { rev: (prev?.rev ?? 0) + 1, content: o.text, live: true, confirmed: o.confirmed });
          } else {
            await s.deleteNote(o.id, o.base);
            const prev = model.get(o.id);
            if (prev) model.set(o.id, { rev: prev.rev + 1, content: '', live: false, base: o.base });
          }
        }
        for (const id of [A, B]) {
          const expected = model.get(id);
          const note = await s.readNote(id);
          if (!expected?.live) expect(note).toBeNull();
          else {
            expect(note).toMatchObject({ rev: expected.rev, content: expected.content });
            expect(note?.confirmedRev).toBe(expected.confirmed);
          }
        }
        const pending = [...model]
          .filter(([, n]) => !n.live && n.base !== undefined)
          .map(([id, n]) => ({ id, deleteBaseRev: n.base }));
        expect(await s.pendingDeletes()).toEqual(pending);
        const live = [...model].filter(([, n]) => n.live).length;
        expect(await s.listNotes()).toHaveLength(live);
      }),
      { seed: 17, numRuns: 60 },
    );
  });
});
