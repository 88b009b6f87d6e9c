// The editor drawn in Chromium on the real stylesheet: what the mouse and
// the page keys do to the selection, and the heading marker on the caret's
// line.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { EditorPage } from './fixtures/editor-page';
import { startHarness, type Harness } from './harness';

let harness: Harness;
let page: Page;

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/editor-page.ts', {
    stylesheets: ['page/shell/app.css', 'page/editor/view/editor.css'],
  });
  await page.setViewportSize({ width: 900, height: 700 });
});

afterAll(() => harness?.close());

type Pos = { line: number; col: number };

async function open(text: string): Promise<void> {
  await page.evaluate((t) => (window as unknown as { editorPage: EditorPage }).editorPage.open(t), text);
  await frames();
}

const frames = () => page.evaluate(() => new Promise<void>((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok()))));
const getSelection = () => page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.editor.getSnapshot().selection);
const getText = () => page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.editor.getText());
const collapsed = (p: Pos) => ({ anchor: p, head: p });

/** The screen box of the character at `pos` (its text span must be drawn). */
const charBox = (pos: Pos) =>
  page.evaluate((p) => {
    for (const span of document.querySelectorAll<HTMLElement>(`[data-line="${p.line}"][data-col]`)) {
      const col = Number(span.dataset.col);
      const text = span.firstChild as Text;
      if (p.col >= col && p.col < col + text.length) {
        const r = document.createRange();
        r.setStart(text, p.col - col);
        r.setEnd(text, p.col - col + 1);
        const b = r.getBoundingClientRect();
        return { x: b.left, y: b.top, width: b.width, height: b.height };
      }
    }
    return null;
  }, pos);

const centre = async (pos: Pos) => {
  const b = (await charBox(pos))!;
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
};

const syntaxOnLine = (line: number) => page.locator(`.zelvaquip-line[data-line="${line}"] .zelvaquip-syntax`).count();

const caretInView = () =>
  page.evaluate(() => {
    const c = document.querySelector<HTMLElement>('.zelvaquip-caret');
    if (!c || c.hidden) return false;
    const b = c.getBoundingClientRect();
    return b.top >= 0 && b.bottom <= window.innerHeight;
  });

describe('selecting with the mouse', () => {
  it('keeps the lines still while the button is held, and shows the markers after release', async () => {
    const dense = Array.from({ length: 12 }, (_, i) => `**bold${i}** and [link${i}](https://example.invalid/${i}) then \`code${i}\``).join(' ');
    await open(`Plain first line to start from\n${dense}\nlast`);
    await page.mouse.click(5, 600);
    await frames();
    const target: Pos = { line: 1, col: dense.indexOf('then `code7`') };
    const aimed = await centre(target);
    const start = await centre({ line: 0, col: 2 });
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(aimed.x, aimed.y, { steps: 6 });
    await frames();
    // Nothing of the dense line moved under the pointer, so the drag ends where aimed.
    expect(await centre(target)).toEqual(aimed);
    expect(await syntaxOnLine(1)).toBe(0);
    await page.mouse.up();
    await frames();
    expect(await getSelection()).toEqual({ anchor: { line: 0, col: 2 }, head: target });
    expect(await syntaxOnLine(1)).toBeGreaterThan(0);
    expect(harness.pageErrors).toEqual([]);
  });

  it('selects a word with a double click and a line with a triple click', async () => {
    await open('first line\nsome wörd here\nlast');
    const word = await centre({ line: 1, col: 7 });
    await page.mouse.dblclick(word.x, word.y);
    expect(await getSelection()).toEqual({ anchor: { line: 1, col: 5 }, head: { line: 1, col: 9 } });
    await page.mouse.click(word.x, word.y, { clickCount: 3 });
    expect(await getSelection()).toEqual({ anchor: { line: 1, col: 0 }, head: { line: 2, col: 0 } });
    await page.keyboard.type('x');
    expect(await getText()).toBe('first line\nxlast');
  });
});

describe('page keys', () => {
  it('moves the caret a page with PageDown and PageUp, keeping it in sight, then to the text ends', async () => {
    const lines = Array.from({ length: 300 }, (_, i) => `line ${i}`);
    await open(lines.join('\n'));
    await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.editor.selectTouchRange({ anchor: { line: 0, col: 2 }, head: { line: 0, col: 2 } }));
    await frames();
    await page.keyboard.press('PageDown');
    await frames();
    const first = (await getSelection()).head;
    expect(first.line).toBeGreaterThan(10);
    expect(first.col).toBe(2);
    expect(await caretInView()).toBe(true);
    expect(await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.scroller.scrollTop)).toBeGreaterThan(200);

    let presses = 0;
    while ((await getSelection()).head.line < 299 && presses++ < 40) await page.keyboard.press('PageDown');
    await page.keyboard.press('PageDown');
    expect(await getSelection()).toEqual(collapsed({ line: 299, col: 8 }));
    await frames();
    expect(await caretInView()).toBe(true);

    await page.keyboard.press('Control+Home');
    expect(await getSelection()).toEqual(collapsed({ line: 0, col: 0 }));
    await page.keyboard.press('Control+End');
    expect(await getSelection()).toEqual(collapsed({ line: 299, col: 8 }));
    presses = 0;
    while ((await getSelection()).head.line > 0 && presses++ < 40) await page.keyboard.press('PageUp');
    await page.keyboard.press('PageUp');
    expect(await getSelection()).toEqual(collapsed({ line: 0, col: 0 }));
  });
});

describe('headings', () => {
  it('shows the hashes on the caret line and turns the heading into a paragraph on Backspace at its text', async () => {
    await open('intro\n### Sub heading');
    const title = await centre({ line: 1, col: 4 });
    await page.mouse.click(title.x - 3, title.y);
    await frames();
    expect(await getSelection()).toEqual(collapsed({ line: 1, col: 4 }));
    expect(await page.locator('.zelvaquip-line[data-line="1"] .zelvaquip-heading-marker').innerText()).toBe('### ');
    await page.keyboard.press('Backspace');
    await frames();
    expect(await getText()).toBe('intro\nSub heading');
    expect(await page.locator('.zelvaquip-line[data-line="1"]').getAttribute('class')).toContain('zelvaquip-kind-paragraph');
    await page.keyboard.type('## ');
    await frames();
    expect(await getText()).toBe('intro\n## Sub heading');
    expect(await page.locator('.zelvaquip-line[data-line="1"]').getAttribute('class')).toContain('zelvaquip-h2');
  });
});
