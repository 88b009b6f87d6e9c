// The built page's preview, quick switcher, command palette and outline,
// driven with real keys in Chromium.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { rowTitles, waitForApp, serveAppPerFile } from './app-page';

const served = serveAppPerFile();

/**
 * Vim keys off and a chosen view mode; window.open only records what it was
 * asked (the editor and the preview open web links through it).
 */
async function openApp(viewMode: string, size = { width: 1280, height: 800 }): Promise<Page> {
  const page = await served.harness.openPage();
  await page.setViewportSize(size);
  const dialogs: string[] = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
  (page as Page & { dialogs?: string[] }).dialogs = dialogs;
  await page.addInitScript((mode) => {
    if (localStorage.getItem('zelvaquip:vim') == null) localStorage.setItem('zelvaquip:vim', '0');
    if (localStorage.getItem('zelvaquip:viewMode:v2') == null) localStorage.setItem('zelvaquip:viewMode:v2', mode);
    const opened: unknown[][] = [];
    Object.defineProperty(window, '__opened', { value: opened });
    window.open = (...args: unknown[]) => {
      opened.push(args);
      return null;
    };
  }, viewMode);
  await page.goto(served.url);
  await waitForApp(page);
  return page;
}

/** Makes a note through the UI (its text pasted in one go) and waits until it is stored and listed. */
async function makeNote(page: Page, text: string): Promise<void> {
  const before = await page.locator('.zelvaquip-row').count();
  await page.getByRole('button', { name: 'New note' }).click();
  await page.keyboard.insertText(text);
  await expect.poll(() => page.locator('.zelvaquip-row').count()).toBe(before + 1);
}

const editorText = (page: Page) =>
  page.evaluate(() => [...document.querySelectorAll('.zelvaquip-content > .zelvaquip-line')].map((line) => (line.textContent ?? '').replace(/\u200b/g, '')).join('\n'));
const quick = (page: Page) => page.locator('dialog.zelvaquip-quick');
const quickTitles = (page: Page) => page.locator('.zelvaquip-quick-title').allInnerTexts();
const activeItem = (page: Page) => page.locator('.zelvaquip-quick-item[aria-selected="true"] .zelvaquip-quick-title').innerText();

describe('the preview of a hostile note', () => {
  it('runs nothing, loads nothing unsafe, and opens only web and mail addresses through window.open', async () => {
    const page = await openApp('split');
    const startUrl = page.url();
    const hostile = [
      '# Hostile',
      '<script>window.__pwned = 1</script>',
      '<img src=x onerror="window.__pwned = 2">',
      '<a href="javascript:window.__pwned = 3">raw anchor</a>',
      '[plain js](javascript:window.__pwned=4)',
      '[mixed case](JaVaScRiPt:window.__pwned=5)',
      '[entity](&#106;avascript:window.__pwned=6)',
      '<javascript:window.__pwned=7>',
      '[data page](data:text/html;base64,PHNjcmlwdD53aW5kb3cub3BlbmVyLl9fcHduZWQ9ODwvc2NyaXB0Pg==)',
      '[relative](../../index.html)',
      '[[" onclick="window.__pwned=9|quoted wiki]]',
      '[titled](https://example.invalid/t "x\\" onmouseover=\\"window.__pwned=10")',
      '![svg](data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9IndpbmRvdy5fX3B3bmVkPTExIi8+)',
      '![js image](javascript:window.__pwned=12)',
      '![file](file:///etc/passwd)',
      '==<b onclick="window.__pwned=13">mark</b>==',
      '<iframe src="javascript:window.__pwned=14"></iframe>',
      '<form action="https://example.invalid"><button>go</button></form>',
      '<meta http-equiv="refresh" content="0;url=https://example.invalid">',
      '<base href="https://example.invalid/">',
      '<style>body { display: none }</style>',
      '[mail](mailto:a@example.invalid) and www.example.com',
    ].join('\n\n');
    await makeNote(page, hostile);
    const article = page.locator('.zelvaquip-preview-article');
    await expect.poll(() => article.locator('a').count()).toBeGreaterThan(3);

    const found = await page.evaluate(() => {
      const root = document.querySelector('.zelvaquip-preview-article')!;
      const all = [...root.querySelectorAll('*')];
      return {
        dangerous: all.filter((e) => /^(SCRIPT|IFRAME|FORM|META|BASE|STYLE|OBJECT|EMBED|LINK)$/.test(e.tagName)).map((e) => e.tagName),
        handlers: all.flatMap((e) => [...e.attributes].filter((a) => a.name.startsWith('on')).map((a) => `${e.tagName}[${a.name}]`)),
        hrefs: all.filter((e) => e.hasAttribute('href') || e.hasAttribute('action') || e.hasAttribute('formaction')).map((e) => e.tagName),
        sources: [...root.querySelectorAll('img')].map((i) => i.getAttribute('src')),
        text: (root as HTMLElement).innerText,
      };
    });
    expect(found.dangerous).toEqual([]);
    expect(found.handlers).toEqual([]);
    expect(found.hrefs).toEqual([]);
    expect(found.sources.every((s) => s === null || /^(blob:|data:image\/(png|gif|jpeg|webp))/.test(s))).toBe(true);
    expect(found.text).toContain('<script>window.__pwned = 1</script>');

    // Every link and button of the note, clicked.
    const clickable = article.locator('a, button:not([data-wiki])');
    for (let i = 0; i < (await clickable.count()); i++) await clickable.nth(i).click();
    expect(page.url()).toBe(startUrl);
    const opened = await page.evaluate(() => (window as unknown as { __opened: unknown[][] }).__opened);
    // Addresses written as text are linked too (those inside the raw HTML shown as text among them).
    expect(opened.every(([address, target, features]) => /^(https?:\/\/|mailto:)/.test(String(address)) && target === '_blank' && features === 'noopener,noreferrer')).toBe(true);
    expect(opened.map(([address]) => address)).toEqual(expect.arrayContaining(['https://example.invalid/t', 'mailto:a@example.invalid', 'http://www.example.com']));
    // The quoted wiki link opens (creates) a note by that name inside the app.
    await article.locator('button[data-wiki]').click();
    await expect.poll(() => rowTitles(page)).toContain('" onclick="window.__pwned=9');
    expect(page.url()).toBe(startUrl);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    expect((page as Page & { dialogs?: string[] }).dialogs).toEqual([]);
    expect(served.harness.pageErrors).toEqual([]);
    await page.close();
  });
});

describe('the split view', () => {
  it('renders beside the source, opens wiki links in the app, and follows the source to its end', async () => {
    const page = await openApp('split');
    await makeNote(page, '# Alpha plan\n\nThe first note.');
    const body = Array.from({ length: 80 }, (_, i) => `Paragraph ${i} with [[Alpha plan|the plan]] and ==marked== text.`).join('\n\n');
    await makeNote(page, `# Long\n\n${body}`);
    const preview = page.locator('section.zelvaquip-preview');
    await expect.poll(() => preview.locator('mark').count()).toBe(80);
    expect(await page.locator('.zelvaquip-split-divider').isVisible()).toBe(true);

    await page.evaluate(() => {
      const source = document.querySelector('.zelvaquip-scroll')!;
      source.scrollTop = source.scrollHeight;
    });
    await expect
      .poll(() => page.evaluate(() => {
        const p = document.querySelector('section.zelvaquip-preview')!;
        return p.scrollHeight - p.clientHeight - p.scrollTop;
      }))
      .toBeLessThanOrEqual(1);

    await preview.getByRole('button', { name: 'the plan' }).first().click();
    await expect.poll(() => editorText(page)).toBe('# Alpha plan\n\nThe first note.');
    await expect.poll(() => preview.locator('h1').innerText()).toBe('Alpha plan');
    expect(served.harness.pageErrors).toEqual([]);
    await page.close();
  });
});

describe('the quick switcher', () => {
  it('finds, opens and creates notes with the keyboard', async () => {
    const page = await openApp('source');
    await makeNote(page, '# Alpha plan\n\nfirst');
    await makeNote(page, '# Beta notes\n\nmentions alpha inside');

    await page.keyboard.press('Control+p');
    await expect.poll(() => quick(page).getAttribute('aria-label')).toBe('Quick Switcher');
    expect(await page.locator('.zelvaquip-quick-input').evaluate((e) => e === document.activeElement)).toBe(true);
    expect(await quickTitles(page)).toEqual(['Beta notes', 'Alpha plan', 'Welcome to Zelva Quip']);

    await page.keyboard.type('alpha');
    await expect.poll(() => quickTitles(page)).toEqual(['Beta notes', 'Alpha plan', 'Create “alpha”']);
    expect(await page.locator('.zelvaquip-quick-count').innerText()).toBe('2 notes');
    expect(await page.locator('.zelvaquip-quick-title mark').allInnerTexts()).toEqual(['Alpha', 'alpha']);
    await page.keyboard.press('ArrowDown');
    expect(await activeItem(page)).toBe('Alpha plan');
    await page.keyboard.press('Control+n');
    expect(await activeItem(page)).toBe('Create “alpha”');
    await page.keyboard.press('ArrowDown');
    expect(await activeItem(page)).toBe('Beta notes');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await expect.poll(() => quick(page).evaluate((d: HTMLDialogElement) => d.open)).toBe(false);
    await expect.poll(() => editorText(page)).toBe('# Alpha plan\n\nfirst');
    expect(await page.evaluate(() => !!document.activeElement?.closest('.zelvaquip-host'))).toBe(true);

    // The exact title offers no create item; one more letter does, and Enter on it creates the note.
    await page.keyboard.press('Control+p');
    await page.keyboard.type('ALPHA PLAN');
    await expect.poll(() => quickTitles(page)).toEqual(['Alpha plan']);
    await page.keyboard.type('s');
    await expect.poll(() => quickTitles(page)).toEqual(['Create “ALPHA PLANs”']);
    await page.keyboard.press('Enter');
    await expect.poll(() => rowTitles(page)).toContain('ALPHA PLANs');

    // The shortcut of the open mode closes it (Ctrl+P inside the dialog moves up a line instead).
    await page.keyboard.press('Control+k');
    await expect.poll(() => quick(page).evaluate((d: HTMLDialogElement) => d.open)).toBe(true);
    await page.keyboard.press('Control+k');
    await expect.poll(() => quick(page).evaluate((d: HTMLDialogElement) => d.open)).toBe(false);
    expect(served.harness.pageErrors).toEqual([]);
    await page.close();
  });
});

describe('the command palette', () => {
  it('finds actions by every word, switches the view, pins and offers nothing for an unsaved note', async () => {
    const page = await openApp('source');
    await makeNote(page, '# Pin me\n\ntext');

    await page.keyboard.press('Control+k');
    await expect.poll(() => quick(page).getAttribute('aria-label')).toBe('Command palette');
    await page.keyboard.type('toc out');
    await expect.poll(() => quickTitles(page)).toEqual(['Show table of contents']);
    expect(await page.locator('.zelvaquip-quick-count').innerText()).toBe('1 action');
    await page.keyboard.press('Escape');
    await expect.poll(() => quick(page).evaluate((d: HTMLDialogElement) => d.open)).toBe(false);

    await page.keyboard.press('Control+Shift+P');
    await page.keyboard.type('trash');
    await expect.poll(() => quickTitles(page)).toEqual(['Delete current note']);
    await page.locator('.zelvaquip-quick-input').fill('');
    await page.keyboard.type('pin');
    await expect.poll(() => quickTitles(page)).toEqual(['Pin note']);
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.zelvaquip-list-scroller').innerText()).toMatch(/pinned\s+pin me/i);

    // Beside a page without room for an outline the palette opens the popup; Escape closes it.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('toc');
    await page.keyboard.press('Enter');
    const popup = page.locator('#zelvaquip-contents-list');
    await expect.poll(() => popup.isVisible()).toBe(true);
    expect(await popup.locator('button').allInnerTexts()).toEqual(['Pin me']);
    await page.keyboard.press('Escape');
    await expect.poll(() => popup.isVisible()).toBe(false);

    await page.keyboard.press('Control+k');
    await page.keyboard.type('split');
    await expect.poll(() => quickTitles(page)).toEqual(['Switch to Split view']);
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('section.zelvaquip-preview h1').innerText()).toBe('Pin me');
    expect(await page.evaluate(() => localStorage.getItem('zelvaquip:viewMode:v2'))).toBe('split');

    await page.getByRole('button', { name: 'New note' }).click();
    await page.getByRole('button', { name: 'Note actions' }).click();
    await page.keyboard.type('note');
    const titles = await quickTitles(page);
    expect(titles).toContain('Copy note as Markdown');
    expect(titles).not.toContain('Pin note');
    expect(titles).not.toContain('Delete current note');
    expect(served.harness.pageErrors).toEqual([]);
    await page.close();
  });
});

describe('the outline', () => {
  it('stands beside a wide page and marks the heading the text is scrolled to', async () => {
    const page = await openApp('source', { width: 1700, height: 800 });
    const sections = Array.from({ length: 12 }, (_, i) => `## Section ${i}\n\n${Array.from({ length: 12 }, (_, k) => `Line ${k} of section ${i}.`).join('\n\n')}`);
    await makeNote(page, `# Outline\n\n${sections.join('\n\n')}`);
    const outline = page.locator('nav.zelvaquip-contents-persistent');
    await expect.poll(() => outline.locator('.zelvaquip-contents-item').allInnerTexts()).toEqual(sections.map((_, i) => `Section ${i}`));
    const current = () => outline.locator('[aria-current="location"]').innerText();

    await page.evaluate(() => (document.querySelector('.zelvaquip-scroll')!.scrollTop = 0));
    await expect.poll(current).toBe('Section 0');
    // Section 5's heading (line 2 + 26 × 5) scrolled to the top of the text; the editor draws the lines near the view only.
    await page.evaluate(async () => {
      const scroller = document.querySelector('.zelvaquip-scroll')!;
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      scroller.scrollTop = (132 / 314) * scroller.scrollHeight;
      for (let i = 0; i < 10; i++) {
        await frame();
        const heading = scroller.querySelector('.zelvaquip-line[data-line="132"]');
        if (heading) scroller.scrollTop += heading.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      }
    });
    await expect.poll(current).toBe('Section 5');
    await page.evaluate(() => {
      const scroller = document.querySelector('.zelvaquip-scroll')!;
      scroller.scrollTop = scroller.scrollHeight;
    });
    await expect.poll(current).toBe('Section 11');

    // Closed from the palette, it stays closed until toggled again.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('hide table');
    await page.keyboard.press('Enter');
    await expect.poll(() => outline.count()).toBe(0);
    await page.setViewportSize({ width: 1750, height: 800 });
    expect(await outline.count()).toBe(0);
    expect(served.harness.pageErrors).toEqual([]);
    await page.close();
  });
});

describe('the image viewer', () => {
  it('enlarges the image of the preview and of the editor, traps the focus, and gives it back on Escape or Close', async () => {
    const page = await openApp('split');
    const dot = 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';
    await makeNote(page, `# Pictures\n\n![a dot](${dot})\n\nafter`);
    const viewer = page.getByRole('dialog', { name: 'a dot' });
    const shown = () => viewer.locator('img').getAttribute('src');
    const focusInViewer = () => page.evaluate(() => !!document.activeElement?.closest('dialog.zelvaquip-image-viewer'));

    const inPreview = page.locator('section.zelvaquip-preview .zelvaquip-image-button');
    await inPreview.focus();
    await page.keyboard.press('Enter');
    await viewer.waitFor();
    expect(await shown()).toBe(await inPreview.locator('img').getAttribute('src'));
    for (const key of ['Tab', 'Shift+Tab', 'Tab']) {
      await page.keyboard.press(key);
      await expect.poll(focusInViewer).toBe(true);
    }
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'hidden' });
    await expect.poll(() => inPreview.evaluate((el) => el === document.activeElement)).toBe(true);

    // The editor's own card, with the caret elsewhere so the image is drawn.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('hybrid');
    await page.keyboard.press('Enter');
    await page.locator('.zelvaquip-host .zelvaquip-line[data-line="0"]').click();
    const inEditor = page.locator('.zelvaquip-host .zelvaquip-image-button');
    await inEditor.click();
    await viewer.waitFor();
    expect(await shown()).toBe(dot);
    await viewer.getByRole('button', { name: 'Close image' }).click();
    await viewer.waitFor({ state: 'hidden' });
    await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest('.zelvaquip-host'))).toBe(true);

    // By keyboard: Tab from the start of the page reaches the editor's button, Enter enlarges, Escape comes back to it.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const onEditorButton = () => inEditor.evaluate((el) => el === document.activeElement);
    for (let presses = 0; presses < 80 && !(await onEditorButton()); presses++) await page.keyboard.press('Tab');
    expect(await onEditorButton()).toBe(true);
    await page.keyboard.press('Enter');
    await viewer.waitFor();
    expect(await shown()).toBe(dot);
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'hidden' });
    await expect.poll(onEditorButton).toBe(true);
    expect(served.harness.pageErrors).toEqual([]);
    await page.close();
  });
});
