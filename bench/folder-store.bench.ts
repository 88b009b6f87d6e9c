// FolderNoteStore over a folder of 10,000 Markdown files of 2 KB in
// Chromium's origin-private file system (the same directory handles as a
// picked folder): the first listing (every file gets an id, the index is
// written), later listings, and opening a folder as the shell does (list,
// then read the newest note).
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import type { FolderStorePage } from '../tests/browser/fixtures/folder-store-page';
import { startHarness, type Harness } from '../tests/browser/harness';

const FILES = 10_000;

let harness: Harness;
let page: Page;

type BenchWindow = { folderStore: FolderStorePage; benchRoot: FileSystemDirectoryHandle };

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/folder-store-page.ts');
  await page.waitForFunction(() => 'folderStore' in window);
  const firstMs = await page.evaluate(async (count) => {
    const w = window as unknown as BenchWindow;
    const { FolderNoteStore, freshFolder, writeFile } = w.folderStore;
    const root = await freshFolder();
    const body = 'lorem ipsum dolor sit amet '.repeat(76).slice(0, 2000);
    let next = 0;
    const worker = async () => {
      while (next < count) {
        const i = next++;
        await writeFile(root, `${i % 10 === 0 ? `sub${i % 7}/` : ''}note-${i}.md`, `# Note ${i}\n${body}`);
      }
    };
    await Promise.all(Array.from({ length: 16 }, worker));
    w.benchRoot = root;
    const t0 = performance.now();
    const listed = await new FolderNoteStore(root).listNotes();
    if (listed.length !== count) throw new Error(`listed ${listed.length}`);
    return performance.now() - t0;
  }, FILES);
  console.log(`first listing of ${FILES} files (ids given, index written): ${firstMs.toFixed(0)} ms`);
}, 600_000);

afterAll(() => harness.close());

describe('FolderNoteStore in Chromium, 10,000 files of 2 KB', () => {
  bench(
    'listNotes of a folder with its index',
    async () => {
      const listed = await page.evaluate(async () => {
        const w = window as unknown as BenchWindow;
        return (await new w.folderStore.FolderNoteStore(w.benchRoot).listNotes()).length;
      });
      if (listed !== FILES) throw new Error(`listed ${listed} notes`);
    },
    { iterations: 5, time: 0, warmupIterations: 1 },
  );

  bench(
    'opening the folder: list, then read the newest note',
    async () => {
      const content = await page.evaluate(async () => {
        const w = window as unknown as BenchWindow;
        const store = new w.folderStore.FolderNoteStore(w.benchRoot);
        const [first] = await store.listNotes();
        return (await store.readNote(first.id))?.content.length ?? 0;
      });
      if (content === 0) throw new Error('no note read');
    },
    { iterations: 5, time: 0, warmupIterations: 1 },
  );
});
