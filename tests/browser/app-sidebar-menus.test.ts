// The shipped page in Chromium: the sidebar's search row and keyboard focus,
// and the editor's menus kept inside the area that shows the note.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { waitForApp, plainEditing, serveAppPerFile } from './app-page';

const served = serveAppPerFile();

async function openApp(): Promise<Page> {
  const page = await served.harness.openPage();
  await plainEditing(page);
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.clock.install();
  await page.goto(served.url);
  await waitForApp(page);
  return page;
}

async function makeNote(page: Page, text: string): Promise<void> {
  const before = await page.locator('.zelvaquip-row').count();
  await page.getByRole('button', { name: 'New note' }).click();
  await page.keyboard.type(text);
  await page.clock.runFor(400);
  await expect.poll(() => page.locator('.zelvaquip-row').count()).toBe(before + 1);
}

const search = (page: Page) => page.getByRole('searchbox', { name: 'Search notes' });

describe('sidebar', () => {
  it('keeps the search row on one line with one clear button, and shows keyboard focus in the list', async () => {
    const page = await openApp();
    await makeNote(page, 'Reading\nbooks to read #longreadinglisttag');
    // The tag menu counts tags from the texts the list has cached, which the
    // paused clock fills only as it is moved on.
    const tagItem = page.getByRole('menuitem', { name: /#longreadinglisttag/ });
    await expect
      .poll(
        async () => {
          await page.clock.runFor(200);
          await page.getByRole('button', { name: 'Tags' }).click();
          const found = await tagItem.count();
          if (found === 0) await page.keyboard.press('Escape');
          return found;
        },
        { timeout: 30_000 },
      )
      .toBe(1);
    await tagItem.click();
    await search(page).fill('read');

    const row = await page.evaluate(() => {
      const box = document.querySelector('.zelvaquip-search-box')!;
      const shown = [...box.children].filter((el) => (el as HTMLElement).offsetParent !== null);
      const tops = shown.map((el) => Math.round(el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2));
      return {
        count: shown.length,
        rows: new Set(tops.map((t) => Math.round(t / 8))).size,
        clears: shown.filter((el) => el.textContent === '×').length,
        within: shown.every((el) => el.getBoundingClientRect().right <= box.getBoundingClientRect().right + 0.5),
      };
    });
    expect(row).toEqual({ count: 4, rows: 1, clears: 2, within: true });
    // The field has no clear button of its own: clicks at its right end only place the caret.
    const field = (await search(page).boundingBox())!;
    for (let fromRight = 4; fromRight <= 34; fromRight += 5) {
      await page.mouse.click(field.x + field.width - fromRight, field.y + field.height / 2);
      expect(await search(page).inputValue(), `${fromRight} pixels from the right`).toBe('read');
    }

    await search(page).fill('');
    await search(page).press('ArrowDown');
    const focus = await page.evaluate(() => {
      const el = document.activeElement as HTMLElement;
      const style = getComputedStyle(el);
      const accent = getComputedStyle(document.documentElement).getPropertyValue('--zelvaquip-accent').trim();
      const probe = document.createElement('div');
      probe.style.color = accent;
      document.body.appendChild(probe);
      const accentColour = getComputedStyle(probe).color;
      probe.remove();
      return { row: el.classList.contains('zelvaquip-row-main'), style: style.outlineStyle, width: style.outlineWidth, colour: style.outlineColor === accentColour };
    });
    expect(focus).toEqual({ row: true, style: 'solid', width: '2px', colour: true });
    expect(served.harness.pageErrors).toEqual([]);
  });
});

describe('editor menus', () => {
  it('opens the slash menu wholly inside the area above the status bar, wherever the caret is', async () => {
    const page = await openApp();
    await makeNote(page, Array.from({ length: 40 }, (_, i) => `line ${i}`).join('\n'));
    await page.keyboard.press('Control+End');
    for (let step = 0; step < 18; step++) {
      await page.keyboard.type(' /');
      await expect.poll(() => page.locator('.zelvaquip-slash-menu:not([hidden])').count()).toBe(1);
      const fit = await page.evaluate(() => {
        const menu = document.querySelector('.zelvaquip-slash-menu')!.getBoundingClientRect();
        const area = document.querySelector('.zelvaquip-scroll')!.getBoundingClientRect();
        const status = document.querySelector('.zelvaquip-status')!.getBoundingClientRect();
        return { top: menu.top >= area.top - 0.5, bottom: menu.bottom <= Math.min(area.bottom, status.top) + 0.5 };
      });
      expect(fit, `step ${step}`).toEqual({ top: true, bottom: true });
      await page.keyboard.press('Escape');
      await page.keyboard.press('Backspace');
      await page.keyboard.press('Backspace');
      await page.keyboard.press('ArrowUp');
    }
  });
});
