// The shipped page audited with axe-core in Chromium on every main screen:
// the list, the editor with each kind of line under the caret, the menus,
// the quick switcher and the command palette, the split preview, the
// contents panel, the image viewer, Settings with each of its panes, and
// the narrow layout.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { serveAppPerFile } from './app-page';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const served = serveAppPerFile();

/** One line of every kind the editor draws. */
const EVERY_KIND = [
  'Every kind',
  '# Heading',
  '> a quote with *emphasis*',
  '- [ ] open task',
  '- [x] done task',
  '- bullet with [a link](https://example.invalid)',
  '1. numbered with [[Welcome to Zelva Quip]] and #tag',
  '---',
  '```js',
  'const code = 1;',
  '```',
  '| a | b |',
  '| --- | --- |',
  '| 1 | 2 |',
  '![a dot](data:image/gif;base64,R0lGODlhAQABAAAAACw=)',
  'last line',
].join('\n');

async function openApp(width = 1100, colorScheme: 'light' | 'dark' = 'light'): Promise<Page> {
  const page = await served.harness.openPage();
  await page.emulateMedia({ colorScheme });
  await page.addInitScript(() => {
    if (localStorage.getItem('zelvaquip:vim') == null) localStorage.setItem('zelvaquip:vim', '0');
  });
  await page.setViewportSize({ width, height: 800 });
  await page.goto(served.url);
  await page.waitForSelector('.zelvaquip-row');
  return page;
}

/** The violations axe-core finds on the page now, as "rule: target" lines. */
async function violations(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(AXE_SOURCE);
  return page.evaluate(async () => {
    type Result = { violations: { id: string; nodes: { target: string[] }[] }[] };
    const axe = (window as unknown as { axe: { run(context: Document, options: object): Promise<Result> } }).axe;
    const result = await axe.run(document, { resultTypes: ['violations'] });
    return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')}`));
  });
}

/** Audits each screen that `steps` lead to; fails listing every violation of every screen. */
async function auditScreens(page: Page, steps: [string, () => Promise<void>][]): Promise<void> {
  const found: Record<string, string[]> = {};
  for (const [screen, step] of steps) {
    await step();
    await settle(page);
    const list = await violations(page);
    if (list.length > 0) found[screen] = list;
  }
  expect(found).toEqual({});
}

/** Puts text in the open note as a paste, so that no smart key rewrites it. */
async function paste(page: Page, text: string): Promise<void> {
  await page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    document.activeElement!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

const caretOnLine = async (page: Page, line: number) => {
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < line; i++) await page.keyboard.press('ArrowDown');
};

/**
 * Waits for two frames and for the bars faded while typing to come back:
 * the audit reads the screen at rest.
 */
async function settle(page: Page): Promise<void> {
  await page.evaluate(() => new Promise<void>((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok()))));
  await page.waitForFunction(() => [...document.querySelectorAll('.zelvaquip-status, .zelvaquip-topbar')].every((el) => getComputedStyle(el).opacity === '1'));
}

describe('accessibility audit', () => {
  it('finds no violation on the list, the editor with each kind of line, and its menus', async () => {
    const page = await openApp();
    await auditScreens(page, [
      ['first screen', async () => settle(page)],
      [
        'every kind of line',
        async () => {
          await page.getByRole('button', { name: 'New note' }).click();
          await paste(page, EVERY_KIND);
          await expect.poll(() => page.locator('.zelvaquip-row').count()).toBe(2);
          await settle(page);
        },
      ],
      ...[3, 5, 9, 12, 14].map((line): [string, () => Promise<void>] => [
        `caret on line ${line}`,
        async () => {
          await caretOnLine(page, line);
          await settle(page);
        },
      ]),
      [
        'slash menu',
        async () => {
          await page.keyboard.press('Control+End');
          await page.keyboard.press('Enter');
          await page.keyboard.type('/');
          await page.locator('.zelvaquip-slash-menu').waitFor();
          await page.keyboard.press('ArrowDown');
        },
      ],
      [
        'link menu',
        async () => {
          await page.keyboard.press('Escape');
          await page.keyboard.type('[[Wel');
          await page.locator('.zelvaquip-link-menu').waitFor();
        },
      ],
      [
        'note actions menu',
        async () => {
          await page.keyboard.press('Escape');
          await page.getByRole('button', { name: 'Actions for Every kind' }).click();
          await page.getByRole('menuitem').first().waitFor();
        },
      ],
      [
        'tag filter menu',
        async () => {
          await page.keyboard.press('Escape');
          await page.getByRole('button', { name: 'Tags' }).click();
          await page.getByRole('menuitem').first().waitFor();
        },
      ],
      [
        'a toast',
        async () => {
          await page.keyboard.press('Escape');
          await page.getByRole('button', { name: 'Actions for Every kind' }).click();
          await page.getByRole('menuitem', { name: 'Copy Markdown' }).click();
          await page.locator('.zelvaquip-toast:not([hidden])').waitFor();
        },
      ],
    ]);
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('finds no violation in the quick dialog, the split preview, the contents panel and the image viewer', async () => {
    const page = await openApp();
    const quick = page.locator('dialog.zelvaquip-quick');
    const palette = async (words: string) => {
      await page.keyboard.press('Control+k');
      await page.getByRole('dialog', { name: 'Command palette' }).waitFor();
      await page.keyboard.type(words);
      await expect.poll(() => page.locator('.zelvaquip-quick-item').count()).toBe(1);
      await page.keyboard.press('Enter');
      await expect.poll(() => quick.evaluate((d: HTMLDialogElement) => d.open)).toBe(false);
    };
    await page.getByRole('button', { name: 'New note' }).click();
    await paste(page, `${EVERY_KIND}\n## Second heading\ntext`);
    await expect.poll(() => page.locator('.zelvaquip-row').count()).toBe(2);
    await auditScreens(page, [
      [
        'quick switcher',
        async () => {
          await page.keyboard.press('Control+p');
          await page.getByRole('dialog', { name: 'Quick Switcher' }).waitFor();
          await page.keyboard.press('ArrowDown');
        },
      ],
      [
        'command palette from the note actions button',
        async () => {
          await page.keyboard.press('Escape');
          await page.getByRole('button', { name: 'Note actions' }).click();
          await page.getByRole('dialog', { name: 'Command palette' }).waitFor();
          await page.keyboard.type('view');
        },
      ],
      [
        'command palette without a match',
        async () => {
          await page.keyboard.type(' nothing is called this');
          await expect.poll(() => page.locator('.zelvaquip-quick-empty').count()).toBe(1);
        },
      ],
      [
        'split preview',
        async () => {
          await page.keyboard.press('Escape');
          await palette('split');
          await page.locator('section.zelvaquip-preview h1').waitFor();
        },
      ],
      [
        'contents popup',
        async () => {
          await palette('show table');
          await page.locator('#zelvaquip-contents-list:not([hidden])').waitFor();
        },
      ],
      [
        'image viewer',
        async () => {
          await page.keyboard.press('Escape');
          await page.locator('section.zelvaquip-preview .zelvaquip-image-button').click();
          await page.getByRole('dialog', { name: 'a dot' }).waitFor();
        },
      ],
      [
        'contents beside a wide page',
        async () => {
          await page.keyboard.press('Escape');
          await palette('source view');
          await page.setViewportSize({ width: 1700, height: 800 });
          await page.locator('nav.zelvaquip-contents-persistent').waitFor();
        },
      ],
    ]);
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('announces the active item of the quick dialog and keeps the focus inside it', async () => {
    const page = await openApp();
    await page.keyboard.press('Control+p');
    const input = page.getByRole('combobox', { name: 'Search notes or create a note' });
    await input.waitFor();
    /** The option the input points at, its text, and whether it is the one marked selected. */
    const pointed = () =>
      input.evaluate((el) => {
        const option = document.getElementById(el.getAttribute('aria-activedescendant') ?? '');
        return { text: option?.textContent ?? null, selected: option?.getAttribute('aria-selected') ?? null, role: option?.getAttribute('role') ?? null };
      });
    await page.keyboard.type('welcome');
    await expect.poll(pointed).toMatchObject({ selected: 'true', role: 'option' });
    expect((await pointed()).text).toContain('Welcome to Zelva Quip');
    const inside = () => page.evaluate(() => !!document.activeElement?.closest('dialog.zelvaquip-quick'));
    for (const key of ['Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      await expect.poll(inside).toBe(true);
    }
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('dialog.zelvaquip-quick').evaluate((d: HTMLDialogElement) => d.open)).toBe(false);
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('names the task boxes, the open note, the current list item, and the menu item the editor points at', async () => {
    const page = await openApp();
    await page.getByRole('button', { name: 'New note' }).click();
    await paste(page, EVERY_KIND);
    await expect.poll(() => page.getByRole('heading', { level: 1, name: 'Every kind' }).count()).toBe(1);
    expect(await page.getByRole('checkbox', { name: 'open task' }).getAttribute('aria-checked')).toBe('false');
    expect(await page.getByRole('checkbox', { name: 'done task' }).getAttribute('aria-checked')).toBe('true');
    const current = page.getByRole('list', { name: 'Notes' }).locator('[aria-current="page"]');
    await expect.poll(() => current.innerText()).toContain('Every kind');
    expect(await page.locator('.zelvaquip-sync').getAttribute('aria-live')).toBe('polite');

    const input = page.getByRole('textbox', { name: 'Markdown editor input' });
    /** The text of the option the input points at, and of the one marked selected. */
    const pointed = () =>
      input.evaluate((el) => {
        const id = el.getAttribute('aria-activedescendant');
        const menu = document.getElementById(el.getAttribute('aria-controls') ?? '');
        return {
          pointed: id ? document.getElementById(id)?.querySelector('.zelvaquip-editor-menu-title')?.textContent : null,
          selected: menu?.querySelector('[aria-selected="true"] .zelvaquip-editor-menu-title')?.textContent ?? null,
        };
      });
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('/');
    await page.getByRole('listbox', { name: 'Insert Block' }).waitFor();
    const first = await pointed();
    expect(first.pointed).toBeTruthy();
    expect(first.pointed).toBe(first.selected);
    await page.keyboard.press('ArrowDown');
    const second = await pointed();
    expect(second.pointed).toBe(second.selected);
    expect(second.pointed).not.toBe(first.pointed);
    await page.keyboard.press('Escape');
    await expect.poll(() => input.getAttribute('aria-activedescendant')).toBeNull();
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('finds no violation in Settings, pane by pane', async () => {
    const page = await openApp();
    await page.getByRole('button', { name: 'Settings' }).first().click();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    const categories = await page.locator('.zelvaquip-settings-category:not([hidden])').evaluateAll((els) => els.map((el) => (el as HTMLElement).dataset.category!));
    expect(categories.length).toBeGreaterThan(1);
    // Signed out, the account pane is a sign-in page without the category list: audited last.
    categories.sort((a, b) => Number(a === 'account') - Number(b === 'account'));
    await auditScreens(
      page,
      categories.map((category): [string, () => Promise<void>] => [
        `Settings: ${category}`,
        async () => {
          await page.locator(`.zelvaquip-settings-category[data-category="${category}"]`).click();
          await settle(page);
        },
      ]),
    );
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('finds no violation in the dark theme', async () => {
    const page = await openApp(1100, 'dark');
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    await auditScreens(page, [
      [
        'dark: every kind of line',
        async () => {
          await page.getByRole('button', { name: 'New note' }).click();
          await paste(page, EVERY_KIND);
          await expect.poll(() => page.locator('.zelvaquip-row').count()).toBe(2);
          await caretOnLine(page, 3);
        },
      ],
      [
        'dark: slash menu',
        async () => {
          await page.keyboard.press('Control+End');
          await page.keyboard.press('Enter');
          await page.keyboard.type('/');
          await page.locator('.zelvaquip-slash-menu').waitFor();
          await page.keyboard.press('ArrowDown');
        },
      ],
      [
        'dark: Settings',
        async () => {
          await page.keyboard.press('Escape');
          await page.keyboard.press('Control+Comma');
          await page.getByRole('dialog', { name: 'Settings' }).waitFor();
        },
      ],
    ]);
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('finds no violation in the narrow layout, on the list and in a note', async () => {
    const page = await openApp(390);
    await auditScreens(page, [
      ['narrow list', async () => settle(page)],
      [
        'narrow note actions',
        async () => {
          await page.getByRole('button', { name: 'Actions for Welcome to Zelva Quip' }).click();
          await page.getByRole('menuitem').first().waitFor();
        },
      ],
      [
        'narrow note',
        async () => {
          await page.keyboard.press('Escape');
          await page.locator('.zelvaquip-row-main').first().click();
          await page.locator('.zelvaquip-host').waitFor();
          await settle(page);
        },
      ],
    ]);
    expect(served.harness.pageErrors).toEqual([]);
  });
});
