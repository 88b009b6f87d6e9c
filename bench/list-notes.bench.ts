// listNotes of 10,000 notes of 2 KB each from IndexedDB in Chromium. The
// vault is seeded as a version 3 database, as an existing user has it, so
// the first open also shows what the one-time summaries upgrade costs.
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
  const upgradeMs = await page.evaluate(
    async ({ count, scope }) => {
      const { BrowserNoteStore, NOTES_DATABASE, createNoteId, openRaw, putAll } = (
        window as unknown as { noteStore: NoteStorePage }
      ).noteStore;
      const body = 'lorem ipsum dolor sit amet '.repeat(76).slice(0, 2000);
      const records = Array.from({ length: count }, (_, i) => ({
        id: createNoteId(1_800_000_000_000 + i),
        title: `Note ${i}`,
        content: `# Note ${i}\n${body} #tag${i % 7}`,
        rev: 1,
        createdAt: i,
        updatedAt: (i * 7919) % count,
        deletedAt: i % 50 === 0 ? i : null,
      }));
      const db = await openRaw(NOTES_DATABASE + scope, 3, { notes_v3: { keyPath: 'id' }, history: { autoIncrement: true } });
      await putAll(db, 'notes_v3', records);
      db.close();
      const store = new BrowserNoteStore(scope);
      const t0 = performance.now();
      await store.listNotes(); // opens at the current version: builds the summaries once
      const upgrade = performance.now() - t0;
      (window as unknown as { benchStore: InstanceType<typeof BrowserNoteStore> }).benchStore = store;
      return upgrade;
    },
    { count: NOTES, scope: SCOPE },
  );
  console.log(`first open of a version 3 vault of ${NOTES} notes (summaries upgrade): ${upgradeMs.toFixed(0)} ms`);
  // The same listing timed inside the page, without the round trip of each evaluate.
  const inPage = await page.evaluate(async () => {
    const store = (window as unknown as { benchStore: BenchStore }).benchStore;
    const times: number[] = [];
    for (let i = 0; i < 20; i++) {
      const t0 = performance.now();
      await store.listNotes();
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b);
  });
  console.log(`listNotes in the page: min ${inPage[0].toFixed(0)} ms, median ${inPage[10].toFixed(0)} ms`);
}, 180_000);

afterAll(() => harness.close());

type BenchStore = { listNotes(): Promise<unknown[]>; readNote(id: string): Promise<unknown> };

describe('BrowserNoteStore in Chromium', () => {
  bench(
    'listNotes of 10,000 notes of 2 KB',
    async () => {
      const listed = await page.evaluate(async () => {
        const store = (window as unknown as { benchStore: BenchStore }).benchStore;
        return (await store.listNotes()).length;
      });
      if (listed !== 9_800) throw new Error(`listed ${listed} notes`);
    },
    { iterations: 20, time: 0, warmupIterations: 2 },
  );

  bench(
    'reading all 10,000 full records (how listing worked before summaries)',
    async () => {
      const read = await page.evaluate(async (scope) => {
        const { NOTES_DATABASE, NOTES_VERSION, openRaw } = (window as unknown as { noteStore: NoteStorePage }).noteStore;
        const db = await openRaw(NOTES_DATABASE + scope, NOTES_VERSION);
        const all = await new Promise<unknown[]>((ok, fail) => {
          const request = db.transaction('notes_v3').objectStore('notes_v3').getAll();
          request.onsuccess = () => ok(request.result);
          request.onerror = () => fail(request.error);
        });
        db.close();
        return all.length;
      }, SCOPE);
      if (read !== NOTES) throw new Error(`read ${read} records`);
    },
    { iterations: 10, time: 0, warmupIterations: 1 },
  );
});
