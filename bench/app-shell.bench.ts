// The app shell with 10,000 notes in Chromium: start-up of the shipped page
// on IndexedDB, and the shell's cost of one save and one search keystroke.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import { serveBuiltApp, type AppServer } from '../tests/browser/app-page';
import { startHarness, type Harness } from '../tests/browser/harness';

const NOTES = 10_000;
const SIZE = 2_000;

type AppBench = {
  start(count: number, size: number): Promise<void>;
  save(): Promise<number>;
  search(query: string): number;
  rows(): number;
};

let harness: Harness;
let server: AppServer;
let context: BrowserContext;
let shell: Page;
const inPage: Record<string, number[]> = { startup: [], save: [], search: [] };

beforeAll(async () => {
  harness = await startHarness();
  server = await serveBuiltApp(harness);
  // One context for start-up, so every page load finds the same vault.
  context = await harness.browser.newContext();
  // The vault is seeded as a version 3 database, as an existing user has it,
  // on a blank page of the app's origin; the first start upgrades it.
  const seed = await context.newPage();
  await seed.route(server.url, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>seed</title>' }));
  await seed.goto(server.url);
  await seed.evaluate(
    async ({ count, size }) => {
      const db = await new Promise<IDBDatabase>((ok, fail) => {
        const r = indexedDB.open('zelvaquip_notes_v1', 3);
        r.onupgradeneeded = () => {
          r.result.createObjectStore('notes_v3', { keyPath: 'id' });
          r.result.createObjectStore('history', { autoIncrement: true }).createIndex('savedAt', 'savedAt');
        };
        r.onsuccess = () => ok(r.result);
        r.onerror = () => fail(r.error);
      });
      const hex = (n: number, w: number) => n.toString(16).padStart(w, '0');
      const tx = db.transaction('notes_v3', 'readwrite');
      const store = tx.objectStore('notes_v3');
      const text = 'lorem ipsum dolor sit amet '.repeat(Math.ceil(size / 27)).slice(0, size - 20);
      for (let i = 0; i < count; i++) {
        const t = 1_800_000_000_000 + i;
        const id = `${hex(Math.floor(t / 65536), 8)}-${hex(t % 65536, 4)}-7000-8000-${hex(i, 12)}`;
        store.put({ id, title: `Note ${i}`, content: `# Note ${i}\n${text}`, rev: 1, createdAt: t, updatedAt: t, deletedAt: null });
      }
      await new Promise((ok, fail) => {
        tx.oncomplete = ok;
        tx.onerror = () => fail(tx.error);
      });
      db.close();
    },
    { count: NOTES, size: SIZE },
  );
  await seed.close();

  shell = await harness.openModule('tests/browser/fixtures/app-bench-page.ts', { stylesheets: ['page/shell/app.css'] });
  await shell.evaluate(({ count, size }) => (window as unknown as { appBench: AppBench }).appBench.start(count, size), { count: NOTES, size: SIZE });
}, 300_000);

afterAll(async () => {
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? NaN;
  // The first start (a warm-up) also upgrades the seeded vault.
  if (inPage.startup.length) console.log(`in-page first start-up, with the storage upgrade: ${inPage.startup[0].toFixed(2)} ms`);
  inPage.startup.shift();
  for (const [name, xs] of Object.entries(inPage)) if (xs.length) console.log(`in-page ${name}: median ${median(xs).toFixed(2)} ms over ${xs.length}`);
  await harness?.close();
  await server?.remove();
});

describe('app shell, 10,000 notes, Chromium', () => {
  bench(
    'start-up of the built page to an editable note (IndexedDB)',
    async () => {
      const page = await context.newPage();
      await page.goto(server.url);
      await page.waitForFunction(() => !!document.querySelector('.zelvaquip-row') && !!document.querySelector('.zelvaquip-host .zelvaquip-line'), null, { polling: 10 });
      inPage.startup.push(await page.evaluate(() => performance.now()));
      await page.close();
    },
    { iterations: 5, time: 0, warmupIterations: 1 },
  );

  bench(
    'one save while 10,000 notes are listed (shell side, in-memory store)',
    async () => {
      inPage.save.push(await shell.evaluate(() => (window as unknown as { appBench: AppBench }).appBench.save()));
    },
    { iterations: 30, time: 0, warmupIterations: 3 },
  );

  let n = 0;
  bench(
    'one search keystroke over 10,000 notes of 2 KB',
    async () => {
      // Alternate queries so every keystroke changes the result list.
      const query = n++ % 2 ? 'ipsum dolor' : 'note 12';
      inPage.search.push(await shell.evaluate((q) => (window as unknown as { appBench: AppBench }).appBench.search(q), query));
    },
    { iterations: 20, time: 0, warmupIterations: 2 },
  );
});
