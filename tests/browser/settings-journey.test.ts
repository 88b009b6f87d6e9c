// The shipped page in Chromium: Settings and its preferences, the window's
// shortcuts, and the narrow layout's pages with the browser's back button,
// on a wide window and on a narrow touch screen.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, describe, expect, it } from 'vitest';
import { serveAppPerFile } from './app-page';

const served = serveAppPerFile();
const contexts: BrowserContext[] = [];

afterAll(async () => {
  for (const c of contexts) await c.close().catch(() => undefined);
});

const NARROW = { viewport: { width: 390, height: 760 }, hasTouch: true, isMobile: true };
const WIDE = { viewport: { width: 1100, height: 720 } };

async function openApp(options: typeof NARROW | typeof WIDE): Promise<Page> {
  const context = await served.harness.browser.newContext(options);
  contexts.push(context);
  const page = await context.newPage();
  page.on('pageerror', (e) => served.harness.pageErrors.push(String(e)));
  await page.addInitScript(() => {
    if (localStorage.getItem('zelvaquip:vim') == null) localStorage.setItem('zelvaquip:vim', '0');
  });
  await page.goto(served.url);
  await started(page);
  return page;
}

/** The shell stands: on the narrow layout the notes page is in front of the editor. */
async function started(page: Page): Promise<void> {
  await page.waitForSelector('.zelvaquip-shell .zelvaquip-host .zelvaquip-line', { state: 'attached' });
  await page.waitForSelector('.zelvaquip-row');
}

const state = (page: Page) => page.evaluate(() => history.state as Record<string, unknown> | null);
const settingsShown = (page: Page) => page.locator('.zelvaquip-settings').isVisible();
const sidebarOpen = (page: Page) => page.evaluate(() => document.querySelector('.zelvaquip-shell')!.classList.contains('zelvaquip-sidebar-open'));

describe('Settings on a wide window', () => {
  it('applies theme and fonts at once, keeps them across a reload, and loads the bundled faces', async () => {
    const page = await openApp(WIDE);
    await page.keyboard.press('Control+Comma');
    await expect.poll(() => settingsShown(page)).toBe(true);
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Appearance');

    const themes = page.getByRole('radiogroup', { name: 'Color theme' });
    for (const [label, key] of [
      ['Grove', 'grove'],
      ['Dusk', 'dusk'],
    ]) {
      await themes.getByRole('radio', { name: label }).click();
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(key);
      expect(await themes.getByRole('radio', { name: label }).getAttribute('aria-checked')).toBe('true');
    }
    await page.getByRole('combobox', { name: 'App font' }).selectOption('inter');
    await page.getByRole('button', { name: 'Editor' }).click();
    await page.getByRole('combobox', { name: 'Editor font' }).selectOption('newsreader');

    const fonts = () =>
      page.evaluate(async () => {
        await document.fonts.ready;
        const family = (el: Element) => getComputedStyle(el).fontFamily;
        return {
          theme: document.documentElement.dataset.theme,
          ui: family(document.body),
          editor: family(document.querySelector('.zelvaquip-host')!),
          // Loaded from the page itself: no such face is installed on the test machine.
          loaded: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, '')),
        };
      });
    const before = await fonts();
    expect(before.theme).toBe('dusk');
    expect(before.ui).toMatch(/^"Inter Variable"/);
    expect(before.editor).toMatch(/^"Newsreader Variable"/);
    await expect.poll(async () => (await fonts()).loaded).toEqual(expect.arrayContaining(['Inter Variable', 'Newsreader Variable']));

    await page.reload();
    await started(page);
    const after = await fonts();
    expect([after.theme, after.ui, after.editor]).toEqual([before.theme, before.ui, before.editor]);
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('switches panes in one history entry, leaves none behind, and follows Escape and mod+comma', async () => {
    const page = await openApp(WIDE);
    const length = await page.evaluate(() => history.length);
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    for (const name of ['Editor', 'Appearance', 'Editor']) await page.locator('.zelvaquip-settings-nav').getByRole('button', { name }).click();
    expect(await page.evaluate(() => history.length)).toBe(length + 1);
    expect((await state(page))?.zelvaquipSettings).toBe('editor');

    await page.getByRole('button', { name: 'Back to notes' }).click();
    await expect.poll(() => settingsShown(page)).toBe(false);
    expect((await state(page))?.zelvaquipSettings).toBeUndefined();
    // The focus went back to where it was before Settings opened.
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toMatch(/^Settings/);

    // A pane asked for while hidden (no writing agents in a plain browser) shows Appearance.
    await page.evaluate(() => {
      history.pushState({ zelvaquipSettings: 'agents', zelvaquipSettingsDepth: 1 }, '');
      dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
    });
    await expect.poll(() => page.locator('.zelvaquip-settings').getAttribute('data-pane')).toBe('appearance');
    await page.keyboard.press('Escape');
    await expect.poll(() => settingsShown(page)).toBe(false);

    await page.keyboard.press('Control+Comma');
    await expect.poll(() => settingsShown(page)).toBe(true);
    await page.keyboard.press('Control+Comma');
    await expect.poll(() => settingsShown(page)).toBe(false);
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('runs the window shortcuts: notes toggle, find, new note (closing Settings first)', async () => {
    const page = await openApp(WIDE);
    expect(await sidebarOpen(page)).toBe(true);
    await page.keyboard.press('Control+Backslash');
    expect(await sidebarOpen(page)).toBe(false);
    expect(await page.evaluate(() => localStorage.getItem('zelvaquip:sidebar:v2'))).toBe('0');
    await page.keyboard.press('Control+Shift+F');
    expect(await sidebarOpen(page)).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Search notes');

    const rows = await page.locator('.zelvaquip-row').count();
    await page.keyboard.press('Control+Comma');
    await expect.poll(() => settingsShown(page)).toBe(true);
    await page.keyboard.press('Control+n');
    await expect.poll(() => settingsShown(page)).toBe(false);
    await page.keyboard.type('Fresh note');
    await expect.poll(() => page.locator('.zelvaquip-row').count()).toBe(rows + 1);
    expect((await state(page))?.zelvaquipSettings).toBeUndefined();
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('turns vim keys on and off from the Editor pane, the vim badge following', async () => {
    const page = await openApp(WIDE);
    await page.keyboard.press('Control+Comma');
    await page.locator('.zelvaquip-settings-nav').getByRole('button', { name: 'Editor' }).click();
    const vim = page.getByRole('switch', { name: 'Vim keys' });
    await vim.click();
    expect(await vim.getAttribute('aria-checked')).toBe('true');
    await page.getByRole('button', { name: 'Back to notes' }).click();
    await expect.poll(() => page.locator('.zelvaquip-vim').isVisible()).toBe(true);
    await page.keyboard.press('Control+Comma');
    await page.locator('.zelvaquip-settings-nav').getByRole('button', { name: 'Editor' }).click();
    await vim.click();
    expect(await page.evaluate(() => localStorage.getItem('zelvaquip:vim'))).toBe('0');
    await page.getByRole('button', { name: 'Back to notes' }).click();
    expect(await page.locator('.zelvaquip-vim').isVisible()).toBe(false);
    expect(served.harness.pageErrors).toEqual([]);
  });
});

describe('the narrow layout on a touch screen', () => {
  it('opens a note as a history entry, keeps the top bar in view, and goes back with the back button and Escape', async () => {
    const page = await openApp(NARROW);
    expect(await sidebarOpen(page)).toBe(true);
    await page.getByRole('button', { name: 'New note' }).click();
    await page.keyboard.type('Long note\n' + Array.from({ length: 80 }, (_, i) => `line ${i}`).join('\n'));
    expect(await sidebarOpen(page)).toBe(false);
    expect((await state(page))?.zelvaquipEditor).toBe(true);

    await page.locator('.zelvaquip-scroll').evaluate((el) => (el.scrollTop = el.scrollHeight));
    const back = page.getByRole('button', { name: 'Back to notes' });
    const box = await back.boundingBox();
    expect(box && box.y >= 0 && box.y < 80).toBe(true);
    expect(await back.isVisible()).toBe(true);

    await page.goBack();
    await expect.poll(() => sidebarOpen(page)).toBe(true);
    await expect.poll(() => page.evaluate(() => document.activeElement?.closest('.zelvaquip-row-active') != null)).toBe(true);

    await page.locator('.zelvaquip-row-active .zelvaquip-row-main').click();
    await expect.poll(() => sidebarOpen(page)).toBe(false);
    await page.keyboard.press('Escape');
    await expect.poll(() => sidebarOpen(page)).toBe(true);
    expect((await state(page))?.zelvaquipEditor).toBeUndefined();
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('shows Settings as a stack of pages the back button walks down to the notes', async () => {
    const page = await openApp(NARROW);
    const nav = page.getByRole('navigation', { name: 'Main' });
    await nav.getByRole('button', { name: 'Settings' }).click();
    await expect.poll(() => page.locator('.zelvaquip-settings').getAttribute('data-pane')).toBe('index');
    await page.locator('.zelvaquip-settings-nav').getByRole('button', { name: 'Appearance' }).click();
    await expect.poll(() => page.locator('.zelvaquip-settings').getAttribute('data-pane')).toBe('appearance');
    expect(await page.locator('.zelvaquip-settings-nav').isVisible()).toBe(false);
    expect(await nav.isVisible()).toBe(false);

    await page.goBack();
    await expect.poll(() => page.locator('.zelvaquip-settings').getAttribute('data-pane')).toBe('index');
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toMatch(/Appearance/);
    await page.goBack();
    await expect.poll(() => settingsShown(page)).toBe(false);
    expect(await sidebarOpen(page)).toBe(true);
    expect(await nav.isVisible()).toBe(true);

    // A pane's back button and Escape step back the same way.
    await nav.getByRole('button', { name: 'Settings' }).click();
    await page.locator('.zelvaquip-settings-nav').getByRole('button', { name: 'Editor' }).click();
    await page.locator('#settings-editor').getByRole('button', { name: 'Settings' }).click();
    await expect.poll(() => page.locator('.zelvaquip-settings').getAttribute('data-pane')).toBe('index');
    await page.keyboard.press('Escape');
    await expect.poll(() => settingsShown(page)).toBe(false);
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('shows the tags page as a history entry and picks a tag filter from it', async () => {
    const page = await openApp(NARROW);
    await page.getByRole('button', { name: 'New note' }).click();
    await page.keyboard.type('Garden plans #garden');
    await page.goBack();
    await expect.poll(() => sidebarOpen(page)).toBe(true);

    const nav = page.getByRole('navigation', { name: 'Main' });
    await nav.getByRole('button', { name: 'Tags' }).click();
    await expect.poll(() => page.locator('.zelvaquip-tags-page').isVisible()).toBe(true);
    expect((await state(page))?.zelvaquipTags).toBe(true);
    await page.goBack();
    await expect.poll(() => page.locator('.zelvaquip-tags-page').isVisible()).toBe(false);

    // The back keys: Escape, and Alt+Left as in a browser.
    for (const key of ['Escape', 'Alt+ArrowLeft']) {
      await nav.getByRole('button', { name: 'Tags' }).click();
      await expect.poll(() => page.locator('.zelvaquip-tags-page').isVisible()).toBe(true);
      await page.keyboard.press(key);
      await expect.poll(() => page.locator('.zelvaquip-tags-page').isVisible(), { message: key }).toBe(false);
    }

    await nav.getByRole('button', { name: 'Tags' }).click();
    await page.getByRole('button', { name: '#garden, 1 note' }).click();
    await expect.poll(() => page.locator('.zelvaquip-tags-page').isVisible()).toBe(false);
    expect(await page.locator('.zelvaquip-tag-trigger').innerText()).toBe('#garden');
    expect(served.harness.pageErrors).toEqual([]);
  });
});
