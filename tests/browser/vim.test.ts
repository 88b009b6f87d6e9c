import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { waitForApp, serveAppPerFile } from './app-page';

const served = serveAppPerFile();

/** The open note's text as the editor draws it. */
const noteText = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.zelvaquip-content > .zelvaquip-line')].map((line) => (line.textContent ?? '').replace(/\u200b/g, '')).join('\n'),
  );
const badge = (page: Page) => page.locator('.zelvaquip-vim-badge').innerText();
const extra = (page: Page) => page.locator('.zelvaquip-vim-extra').innerText();
const caretKind = (page: Page) => page.evaluate(() => document.querySelector('.zelvaquip-caret')?.className ?? '');

/** Presses keys one at a time the way a user types them; "<Esc>" and "<CR>" are the named keys. */
async function keys(page: Page, sequence: string): Promise<void> {
  for (const part of sequence.split(/(<[A-Za-z-]+>)/).filter(Boolean)) {
    const named: Record<string, string> = { '<Esc>': 'Escape', '<CR>': 'Enter', '<Tab>': 'Tab', '<C-o>': 'Control+o' };
    if (named[part]) await page.keyboard.press(named[part]);
    else for (const ch of part) await page.keyboard.press(ch);
  }
}

/** Starts a new note and types its text in insert mode, then leaves insert mode. */
async function writeNote(page: Page, text: string): Promise<void> {
  await page.getByRole('button', { name: 'New note' }).click();
  await expect.poll(() => badge(page)).toBe('insert');
  await page.keyboard.type(text);
  // The first Escape may only close a menu the typing opened.
  await page.keyboard.press('Escape');
  if ((await badge(page)) !== 'normal') await page.keyboard.press('Escape');
  await expect.poll(() => badge(page)).toBe('normal');
}

describe('vim keys in the app', () => {
  it('edits a note with a short vim session, showing the mode in the status bar and the caret', async () => {
    const page = await served.harness.openPage();
    await page.addInitScript(() => {
      localStorage.setItem('zelvaquip:vim', '1');
      localStorage.setItem('zelvaquip:viewMode:v2', 'source');
    });
    await page.goto(served.url);
    await waitForApp(page);

    await writeNote(page, 'Groceries\nmilk and bread\ncheese');
    expect(await caretKind(page)).toBe('zelvaquip-caret zelvaquip-caret-block');

    await keys(page, 'gg');
    await keys(page, 'j2d');
    await expect.poll(() => extra(page)).toBe('2d');
    await keys(page, 'w');
    await expect.poll(() => noteText(page)).toBe('Groceries\nbread\ncheese');

    await keys(page, 'ciwbutter<Esc>');
    await expect.poll(() => noteText(page)).toBe('Groceries\nbutter\ncheese');
    await keys(page, 'u');
    await expect.poll(() => noteText(page)).toBe('Groceries\nbread\ncheese');

    await keys(page, 'ddp');
    await expect.poll(() => noteText(page)).toBe('Groceries\ncheese\nbread');
    await keys(page, 'gg>>');
    await expect.poll(() => noteText(page)).toBe('  Groceries\ncheese\nbread');
    await keys(page, 'j.');
    await expect.poll(() => noteText(page)).toBe('  Groceries\n  cheese\nbread');

    await keys(page, 'Vj');
    await expect.poll(() => badge(page)).toBe('v-line');
    await keys(page, 'd');
    await expect.poll(() => noteText(page)).toBe('  Groceries');
    await expect.poll(() => badge(page)).toBe('normal');

    await keys(page, 'R');
    await expect.poll(() => caretKind(page)).toBe('zelvaquip-caret zelvaquip-caret-underline');
    await keys(page, 'XY<Esc>');
    await expect.poll(() => noteText(page)).toBe('  XYoceries');

    await keys(page, '/zz');
    await expect.poll(() => extra(page)).toBe('/zz');
    await keys(page, '<CR>');
    await expect.poll(() => extra(page)).toBe('Pattern not found: zz');

    await keys(page, 'A!');
    await expect.poll(() => caretKind(page)).toBe('zelvaquip-caret zelvaquip-caret-bar');
    await keys(page, '<Esc>');
    await expect.poll(() => noteText(page)).toBe('  XYoceries!');
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('follows a wiki link with gd, then goes back with Ctrl+O and forward with Tab', async () => {
    const page = await served.harness.openPage();
    await page.addInitScript(() => {
      localStorage.setItem('zelvaquip:vim', '1');
      localStorage.setItem('zelvaquip:viewMode:v2', 'source');
    });
    await page.goto(served.url);
    await waitForApp(page);

    await writeNote(page, 'Beta\nthe linked note');
    await writeNote(page, 'Alpha\nsee [[Beta]] now');
    await expect.poll(() => noteText(page)).toBe('Alpha\nsee [[Beta]] now');

    await keys(page, 'gg/Beta<CR>gd');
    await expect.poll(() => noteText(page)).toBe('Beta\nthe linked note');
    await keys(page, '<C-o>');
    await expect.poll(() => noteText(page)).toBe('Alpha\nsee [[Beta]] now');
    await keys(page, '<Tab>');
    await expect.poll(() => noteText(page)).toBe('Beta\nthe linked note');
    expect(served.harness.pageErrors).toEqual([]);
  });
});
