// The shipped page driven by the keyboard alone: create, write, search,
// open, delete and restore a note and open Settings, never touching the
// mouse, with the focus visible at every step.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { rowTitles, waitForApp, plainEditing, serveAppPerFile } from './app-page';

const served = serveAppPerFile();

interface Focus {
  /** What has the focus: its role and accessible name as far as attributes and text tell. */
  what: string;
  /** A ring is drawn around it, or it is the editor's input with its caret shown. */
  visible: boolean;
}

/** Describes the focused element and whether its focus can be seen. */
function focus(page: Page): Promise<Focus> {
  return page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return { what: 'nothing', visible: false };
    if (el.classList.contains('zelvaquip-input-bridge')) {
      const caret = el.closest('.zelvaquip-host')?.querySelector<HTMLElement>('.zelvaquip-caret');
      return { what: 'editor', visible: !!caret && !caret.hidden };
    }
    const style = getComputedStyle(el);
    const ring = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 1;
    const role = el.getAttribute('role') ?? el.tagName.toLowerCase();
    const name = el.getAttribute('aria-label') ?? el.textContent?.trim() ?? '';
    return { what: `${role} ${name}`.trim(), visible: ring && el.matches(':focus-visible') };
  });
}

/** Presses `key` until the focus is on something matching `what`, at most `limit` times. */
async function pressUntil(page: Page, key: string, what: RegExp, limit = 30): Promise<Focus> {
  for (let i = 0; i < limit; i++) {
    const now = await focus(page);
    if (what.test(now.what)) return now;
    await page.keyboard.press(key);
  }
  throw new Error(`${key} never reached ${what}; focus is on ${(await focus(page)).what}`);
}

const noteText = (page: Page) =>
  page.evaluate(() => [...document.querySelectorAll('.zelvaquip-content > .zelvaquip-line')].map((line) => (line.textContent ?? '').replace(/\u200b/g, '')).join('\n'));

describe('keyboard only', () => {
  it('creates, writes, searches, opens, deletes and restores a note and opens Settings', async () => {
    const page = await served.harness.openPage();
    await plainEditing(page);
    await page.setViewportSize({ width: 1100, height: 800 });
    await page.goto(served.url);
    await waitForApp(page);
    const seen: Focus[] = [];
    const check = async () => {
      const now = await focus(page);
      seen.push(now);
      return now;
    };

    // Create and write.
    await page.keyboard.press('Control+n');
    expect((await check()).what).toBe('editor');
    await page.keyboard.type('Groceries\nmilk and bread');
    await expect.poll(() => rowTitles(page)).toEqual(['Groceries', 'Welcome to Zelva Quip']);

    // Search and open the other note from the search field.
    await page.keyboard.press('Control+Shift+F');
    expect((await check()).what).toMatch(/^input Search notes/);
    await page.keyboard.type('welcome');
    await expect.poll(() => rowTitles(page)).toEqual(['Welcome to Zelva Quip']);
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('[aria-current="page"] .zelvaquip-row-title').innerText()).toBe('Welcome to Zelva Quip');

    // Back to the list, walk to the new note and open it.
    await page.keyboard.press('Control+Shift+F');
    await page.keyboard.press('Escape');
    expect(await page.getByRole('searchbox', { name: 'Search notes' }).inputValue()).toBe('');
    await page.keyboard.press('Control+Shift+F');
    await page.keyboard.press('ArrowDown');
    expect((await check()).what).toMatch(/Groceries/);
    await page.keyboard.press('Enter');
    await expect.poll(() => noteText(page)).toBe('Groceries\nmilk and bread');

    // Delete it through its row's action menu.
    await page.keyboard.press('Control+Shift+F');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Tab');
    expect((await check()).what).toBe('button Actions for Groceries');
    await page.keyboard.press('Enter');
    // Tab keeps to the menu's items.
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
      await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest('.zelvaquip-menu'))).toBe(true);
    }
    await pressUntil(page, 'ArrowDown', /^menuitem Move to trash/);
    await check();
    await page.keyboard.press('Enter');
    await expect.poll(() => rowTitles(page)).toEqual(['Welcome to Zelva Quip']);

    // Restore it from Trash & history in Settings.
    await page.keyboard.press('Control+Comma');
    await expect.poll(() => page.getByRole('dialog', { name: 'Settings' }).isVisible()).toBe(true);
    await check();
    await pressUntil(page, 'Tab', /^button Trash & history/);
    await page.keyboard.press('Enter');
    await pressUntil(page, 'Tab', /^summary Groceries/);
    await check();
    await page.keyboard.press('Enter');
    await pressUntil(page, 'Tab', /^button Restore as new note/);
    await check();
    await page.keyboard.press('Enter');
    await expect.poll(() => rowTitles(page)).toEqual(['Groceries', 'Welcome to Zelva Quip']);
    // Restoring closes Settings and goes on writing in the restored note.
    await expect.poll(async () => (await focus(page)).what).toBe('editor');
    await expect.poll(() => noteText(page)).toBe('Groceries\nmilk and bread');

    // Tab stays inside Settings, and Escape leaves it, giving the focus back.
    await page.keyboard.press('Control+Comma');
    await expect.poll(() => page.getByRole('dialog', { name: 'Settings' }).isVisible()).toBe(true);
    for (let i = 0; i < 25; i++) {
      await page.keyboard.press('Tab');
      await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest('.zelvaquip-settings'))).toBe(true);
    }
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('dialog', { name: 'Settings' }).isVisible()).toBe(false);
    expect((await check()).what).toBe('editor');

    expect(seen.filter((f) => !f.visible)).toEqual([]);
    expect(served.harness.pageErrors).toEqual([]);
  });
});
