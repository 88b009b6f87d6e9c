import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NoteStorePage } from './fixtures/note-store-page';
import { startHarness, type Harness } from './harness';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness.close();
  expect(harness.pageErrors).toEqual([]);
});

const openStorePage = (): Promise<Page> => harness.openModule('tests/browser/fixtures/note-store-page.ts');

describe('BrowserNoteStore in Chromium', () => {
  it('writes, lists, deletes, keeps history and sync state', async () => {
    const page = await openStorePage();
    const result = await page.evaluate(async () => {
      const { BrowserNoteStore, createNoteId } = (window as unknown as { noteStore: NoteStorePage }).noteStore;
      const store = new BrowserNoteStore('');
      const a = createNoteId();
      const b = createNoteId();
      await store.writeNote(a, '# First\nbody');
      await store.writeNote(b, 'Second');
      await store.writeNote(a, '# First\nbody, edited');
      await store.deleteNote(b, 3);
      await store.writeSyncState('k', 'v');
      // A second instance stands for the same page after a reload.
      const reloaded = new BrowserNoteStore('');
      return {
        list: (await reloaded.listNotes()).map((n) => [n.title, n.rev]),
        read: (await reloaded.readNote(a))?.content,
        deleted: await reloaded.readNote(b),
        pending: (await reloaded.pendingDeletes()).map((d) => d.deleteBaseRev),
        history: (await reloaded.history()).map((s) => [s.content, s.deleted]),
        sync: await reloaded.readSyncState('k'),
      };
    });
    expect(result).toEqual({
      list: [['First', 2]],
      read: '# First\nbody, edited',
      deleted: null,
      pending: [3],
      history: [
        ['Second', true],
        ['# First\nbody', false],
      ],
      sync: 'v',
    });
  });

  it('upgrades a legacy database inside the upgrade transaction', async () => {
    const page = await openStorePage();
    const scope = ':["https://sync.example","vault-9"]';
    const result = await page.evaluate(async (scope) => {
      const { BrowserNoteStore, NOTES_DATABASE, NOTES_VERSION, convertLegacyNoteId, openRaw, putAll } = (
        window as unknown as { noteStore: NoteStorePage }
      ).noteStore;
      const old = await openRaw(NOTES_DATABASE + scope, 2, { notes: { keyPath: 'id' } });
      const legacy = Array.from({ length: 300 }, (_, i) => ({
        id: `note-17000000${String(i).padStart(5, '0')}-${i}`,
        title: `Note ${i}`,
        content: `Note ${i}`,
        rev: 1,
        createdAt: i,
        updatedAt: i,
        deletedAt: i % 3 === 0 ? i : null,
      }));
      await putAll(old, 'notes', legacy);
      old.close();
      const store = new BrowserNoteStore(scope);
      const list = await store.listNotes();
      const expected = new Set(legacy.filter((n) => n.deletedAt === null).map((n) => convertLegacyNoteId('vault-9', n.id)));
      const db = await openRaw(NOTES_DATABASE + scope, NOTES_VERSION);
      const names = [...db.objectStoreNames].sort();
      db.close();
      return {
        names,
        listed: list.length,
        allExpected: list.every((n) => expected.has(n.id)),
        snapshots: (await store.history()).filter((s) => s.deleted).length,
      };
    }, scope);
    expect(result).toEqual({ names: ['history', 'notes_v3', 'summary_pages'], listed: 200, allExpected: true, snapshots: 100 });
  });

  it('builds the summaries of a version 3 vault once and keeps them with every change', async () => {
    const page = await openStorePage();
    const result = await page.evaluate(async () => {
      const { BrowserNoteStore, NOTES_DATABASE, NOTES_VERSION, createNoteId, openRaw, putAll } = (
        window as unknown as { noteStore: NoteStorePage }
      ).noteStore;
      const records = Array.from({ length: 500 }, (_, i) => ({
        id: createNoteId(1_800_000_000_000 + i),
        title: `Note ${i}`,
        content: `# Note ${i}\nbody #t${i % 5}`,
        rev: 1 + (i % 3),
        createdAt: i,
        updatedAt: (i * 37) % 101,
        deletedAt: i % 9 === 0 ? i : null,
      }));
      const old = await openRaw(NOTES_DATABASE, 3, { notes_v3: { keyPath: 'id' }, history: { autoIncrement: true } });
      await putAll(old, 'notes_v3', records);
      old.close();
      const store = new BrowserNoteStore('');
      const upgraded = await store.listNotes();
      // Random changes through the store, then a listing from the full records to compare with.
      let seed = 7;
      const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) % n);
      for (let i = 0; i < 200; i++) {
        const id = records[random(records.length)].id;
        if (random(4) === 0) await store.deleteNote(id);
        else await store.writeNote(id, `# Changed ${i}\n#new`);
      }
      const db = await openRaw(NOTES_DATABASE, NOTES_VERSION);
      const full = await new Promise<typeof records>((ok) => {
        const request = db.transaction('notes_v3').objectStore('notes_v3').getAll();
        request.onsuccess = () => ok(request.result as typeof records);
      });
      db.close();
      const fromRecords = full
        .filter((r) => r.deletedAt === null)
        .map(({ id, title, rev, updatedAt }) => ({ id, title, rev, updatedAt }))
        .sort((a, b) => b.updatedAt - a.updatedAt);
      return {
        upgradedCount: upgraded.length,
        equal: JSON.stringify(await new BrowserNoteStore('').listNotes()) === JSON.stringify(fromRecords),
        tags: (await store.listNoteSummaries()).every((n) => n.tags.length === 1),
      };
    });
    expect(result).toEqual({ upgradedCount: 444, equal: true, tags: true });
  });

  it('tells the user to close other tabs when an old connection blocks the upgrade', async () => {
    const page = await openStorePage();
    const message = await page.evaluate(async () => {
      const { BrowserNoteStore, NOTES_DATABASE, openRaw } = (window as unknown as { noteStore: NoteStorePage }).noteStore;
      // Stands for another tab running an older page that never closes its connection.
      await openRaw(NOTES_DATABASE, 2, { notes: { keyPath: 'id' } });
      return new BrowserNoteStore('').listNotes().then(
        () => 'opened',
        (error: Error) => error.message,
      );
    });
    expect(message).toMatch(/close the app's other tabs/i);
  });
});
