// The built page on notes built to hang an editor: each opens and takes a
// typed key that gets saved. And the start after a note hung the page: the
// note is not reopened, the page says so, and it opens again on request.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { rowTitles, waitForApp, serveAppPerFile } from './app-page';
import { HOSTILE_NOTES } from './fixtures/sample-notes';

const served = serveAppPerFile();

async function openApp(): Promise<Page> {
  const page = await served.harness.openPage();
  await page.addInitScript(() => {
    if (localStorage.getItem('zelvaquip:vim') == null) localStorage.setItem('zelvaquip:vim', '0');
  });
  await page.clock.install();
  await page.goto(served.url);
  await waitForApp(page);
  return page;
}

/**
 * Stores a note beside the welcome note, straight into the page's database
 * (a copy of the welcome note's record with another id, text and title),
 * as a note that arrived through the mirror or sync would be. Returns its id.
 */
function storeNote(page: Page, title: string, content: string, makeActive: boolean): Promise<string> {
  return page.evaluate(
    ([title, content, makeActive]) =>
      new Promise<string>((resolve, reject) => {
        const hex = [...crypto.getRandomValues(new Uint8Array(16))].map((b) => b.toString(16).padStart(2, '0')).join('');
        const id = `${Date.now().toString(16).padStart(12, '0').slice(-12, -4)}-${Date.now().toString(16).slice(-4)}-7${hex.slice(0, 3)}-a${hex.slice(3, 6)}-${hex.slice(6, 18)}`;
        const open = indexedDB.open('zelvaquip_notes_v1');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction(['notes_v3', 'summary_pages'], 'readwrite');
          const notes = tx.objectStore('notes_v3');
          const pages = tx.objectStore('summary_pages');
          const all = notes.getAll();
          all.onsuccess = () => {
            const [welcome] = all.result as Record<string, unknown>[];
            const times = { updatedAt: Date.now() + 1000, createdAt: Date.now() };
            notes.put({ ...welcome, id, title, content, ...times });
            // The list reads the summaries, written with the note as the store does: on the
            // page of the id's FNV-1a hash (pageOf in page/store/note-summaries.ts).
            let hash = 0x811c9dc5;
            for (let i = 0; i < id.length; i++) hash = Math.imul(hash ^ id.charCodeAt(i), 0x01000193);
            const n = (hash >>> 0) % 64;
            const page = pages.get(n);
            page.onsuccess = () => {
              const packed = (page.result as unknown[][] | undefined) ?? [];
              pages.put([...packed, [id, title, welcome.rev, times.createdAt, times.updatedAt, '', []]], n);
            };
          };
          tx.oncomplete = () => {
            db.close();
            if (makeActive) localStorage.setItem('zelvaquip:activeNote:v2', id);
            resolve(id);
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    [title, content, makeActive] as const,
  );
}

/** Whether a stored note's text is `prefix` followed by the first `length` code units of `text`. */
const storedStartsWith = (page: Page, id: string, prefix: string, length: number) =>
  page.evaluate(
    ([id, prefix, length]) =>
      new Promise<boolean>((resolve, reject) => {
        const open = indexedDB.open('zelvaquip_notes_v1');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const get = db.transaction('notes_v3').objectStore('notes_v3').get(id);
          get.onsuccess = () => {
            db.close();
            const content = (get.result as { content: string } | undefined)?.content ?? '';
            resolve(content.startsWith(prefix) && content.length === prefix.length + length);
          };
          get.onerror = () => reject(get.error);
        };
      }),
    [id, prefix, length] as const,
  );

describe('hostile notes', () => {
  it.each(Object.keys(HOSTILE_NOTES))('opens %s and saves a typed key', async (name) => {
    const page = await openApp();
    const text = HOSTILE_NOTES[name]();
    const id = await storeNote(page, name, text, true);
    await page.reload();
    await waitForApp(page);
    expect(await page.locator('[aria-current="page"] .zelvaquip-row-title').innerText()).toBe(name);
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('Q');
    await page.clock.runFor(400);
    await expect.poll(() => storedStartsWith(page, id, 'Q', text.length), { timeout: 30_000 }).toBe(true);
    expect(served.harness.pageErrors).toEqual([]);
    await page.close();
  }, 120_000);
});

describe('a note that hung the page', () => {
  it('is not reopened at the next start, is named in a message, and opens again when chosen', async () => {
    const page = await openApp();
    const id = await storeNote(page, 'Heavy note', '# Heavy note\n\nbody', true);
    // What a page that hung while drawing the note leaves behind.
    await page.evaluate((id) => localStorage.setItem('zelvaquip:opening:v1', id), id);
    await page.reload();
    await waitForApp(page);
    expect(await page.locator('[aria-current="page"] .zelvaquip-row-title').innerText()).toBe('Welcome to Zelva Quip');
    expect(await rowTitles(page)).toContain('Heavy note');
    await expect.poll(() => page.locator('.zelvaquip-toast').innerText()).toContain('“Heavy note” did not finish opening last time, so it was not reopened.');

    await page.locator('.zelvaquip-row', { hasText: 'Heavy note' }).click();
    await expect.poll(() => page.locator('[aria-current="page"] .zelvaquip-row-title').innerText()).toBe('Heavy note');
    // Drawn: the mark is gone, and the next start opens the note again.
    await expect.poll(() => page.evaluate(() => localStorage.getItem('zelvaquip:opening:v1'))).toBeNull();
    await page.reload();
    await waitForApp(page);
    expect(await page.locator('[aria-current="page"] .zelvaquip-row-title').innerText()).toBe('Heavy note');
    expect(served.harness.pageErrors).toEqual([]);
  }, 60_000);
});
