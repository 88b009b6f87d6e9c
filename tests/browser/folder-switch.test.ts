import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { rowTitles, waitForApp, serveAppPerFile } from './app-page';

// The built page switching to a folder of Markdown files. The folder picker
// answers with a folder of the origin-private file system, which offers the
// same directory-handle interface as a folder picked on the device.
const served = serveAppPerFile();

async function openApp(): Promise<Page> {
  const page = await served.harness.openPage();
  await page.addInitScript(() => {
    localStorage.setItem('zelvaquip:vim', '0');
    localStorage.setItem('zelvaquip:viewMode:v2', 'source');
    (window as unknown as { showDirectoryPicker: () => Promise<FileSystemDirectoryHandle> }).showDirectoryPicker = async () =>
      (await navigator.storage.getDirectory()).getDirectoryHandle('Garden notes', { create: true });
  });
  await page.clock.install();
  await page.goto(served.url);
  await waitForApp(page);
  return page;
}

/** The text of a file in the picked folder, or null when it is missing. */
const fileText = (page: Page, name: string) =>
  page.evaluate(async (name) => {
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('Garden notes');
    try {
      return await (await (await folder.getFileHandle(name)).getFile()).text();
    } catch {
      return null;
    }
  }, name);

describe('switching to a folder', () => {
  it('lists the folder in place of the browser notes, saves edits to its files and says sync is off', async () => {
    const page = await openApp();
    expect(await rowTitles(page)).toEqual(['Welcome to Zelva Quip']);
    await page.evaluate(async () => {
      const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('Garden notes', { create: true });
      for (const [name, text] of [['tulips.md', '# Tulips\nplant in autumn'], ['roses.md', '# Roses\nprune in spring']]) {
        const writable = await (await folder.getFileHandle(name, { create: true })).createWritable();
        await writable.write(text);
        await writable.close();
      }
    });

    const remembered = () => page.evaluate(() => localStorage.getItem('zelvaquip:activeNote:v2'));
    const rememberedBefore = await remembered();
    await page.locator('.zelvaquip-settings-button').click();
    await page.locator('.zelvaquip-settings-category[data-category="storage"]').click();
    await page.getByRole('button', { name: 'Open folder…' }).click();
    await expect.poll(async () => (await rowTitles(page)).sort()).toEqual(['Roses', 'Tulips']);
    expect(await page.locator('.zelvaquip-vault-name').innerText()).toBe('Garden notes');
    expect(await page.locator('.zelvaquip-sync').innerText()).toBe('Local folder only');
    expect(await page.locator('.zelvaquip-sync').isDisabled()).toBe(true);

    // Opening a folder note is marked under the folder's own key: the browser store's mark stays.
    await page.evaluate(() => {
      localStorage.setItem('zelvaquip:opening:v1', 'a browser note');
      const w = window as unknown as { marks: string[] };
      w.marks = [];
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function (this: Storage, key: string, value: string) {
        if (key.startsWith('zelvaquip:opening:')) w.marks.push(key);
        set.call(this, key, value);
      };
    });
    await page.locator('.zelvaquip-row-title', { hasText: 'Tulips' }).click();
    await page.locator('.zelvaquip-content').filter({ hasText: 'autumn' }).waitFor();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' and water');
    await expect.poll(async () => (await page.clock.runFor(500), fileText(page, 'tulips.md'))).toBe('# Tulips\nplant in autumn and water');
    expect(await fileText(page, 'roses.md')).toBe('# Roses\nprune in spring');
    // The page's own store keeps its remembered note and its opening mark for the next start.
    expect(await remembered()).toBe(rememberedBefore);
    expect(await page.evaluate(() => localStorage.getItem('zelvaquip:opening:v1'))).toBe('a browser note');
    expect(await page.evaluate(() => (window as unknown as { marks: string[] }).marks)).toEqual(['zelvaquip:opening:v1:folder:Garden notes']);

    await page.locator('.zelvaquip-settings-button').click();
    await page.locator('.zelvaquip-settings-category[data-category="storage"]').click();
    expect(await page.locator('.zelvaquip-folder-open').innerText()).toBe('Switch folder…');
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('gives an empty folder the welcome note, written to a file of its own', async () => {
    const page = await openApp();
    await page.locator('.zelvaquip-settings-button').click();
    await page.locator('.zelvaquip-settings-category[data-category="storage"]').click();
    await page.getByRole('button', { name: 'Open folder…' }).click();
    await expect.poll(() => rowTitles(page)).toEqual(['Welcome to Zelva Quip']);
    await expect.poll(() => fileText(page, 'welcome-to-zelva-quip.md')).toContain('Welcome to Zelva Quip');
    expect(served.harness.pageErrors).toEqual([]);
  });
});
