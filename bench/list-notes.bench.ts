// listNotes of 10,000 notes of 2 KB each from IndexedDB in Chromium.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import type { NoteStorePage } from '../tests/browser/fixtures/note-store-page';
import { startHarness, type Harness } from '../tests/browser/harness';

const NOTES = 10_000;
const SCOPE = 'bench';

let harness: Harness;
let page: Page;

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/note-store-page.ts');
  await page.evaluate(
    async ({ count, scope }) => {
      const { BrowserNoteStore, NOTES_DATABASE, createNoteId, openRaw, putAll } = (
        window as unknown as { noteStore: NoteStorePage }
      ).noteStore;
      const store = new BrowserNoteStore(scope);
      await store.listNotes(); // creates the database at its current version
      const body = 'lorem ipsum dolor sit amet '.repeat(76).slice(0, 2000);
      const records = Array.from({ length: count }, (_, i) => ({
        id: createNoteId(1_800_000_000_000 + i),
        title: `Note ${i}`,
        content: `# Note ${i}\n${body}`,
        rev: 1,
        createdAt: i,
        updatedAt: (i * 7919) % count,
        deletedAt: i % 50 === 0 ? i : null,
      }));
      const db = await openRaw(NOTES_DATABASE + scope, 3);
      await putAll(db, 'notes_v3', records);
      db.close();
      (window as unknown as { benchStore: InstanceType<typeof BrowserNoteStore> }).benchStore = store;
    },
    { count: NOTES, scope: SCOPE },
  );
}, 120_000);

afterAll(() => harness.close());

describe('BrowserNoteStore in Chromium', () => {
  bench(
    'listNotes of 10,000 notes of 2 KB',
    async () => {
      const listed = await page.evaluate(async () => {
        const store = (window as unknown as { benchStore: { listNotes(): Promise<unknown[]> } }).benchStore;
        return (await store.listNotes()).length;
      });
      if (listed !== 9_800) throw new Error(`listed ${listed} notes`);
    },
    { iterations: 20, time: 0, warmupIterations: 2 },
  );
});
