// Typing into a line of several megabytes, drawn in Chromium: the keys land
// where the caret is, the drawn part of the line shows the text at the
// columns its spans name, and undo gives the note back.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { EditorPage } from './fixtures/editor-page';
import { startHarness, type Harness } from './harness';

let harness: Harness;
let page: Page;

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/editor-page.ts', { stylesheets: ['page/shell/app.css', 'page/editor/view/editor.css'] });
  await page.setViewportSize({ width: 900, height: 700 });
});

afterAll(() => harness?.close());

type Win = Window & { editorPage: EditorPage; note: string };

/** Waits for two animation frames, so that scheduled drawings have run. */
const frames = () => page.evaluate(() => new Promise<void>((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok()))));

/** Whether the editor's text is the held note with `edit` applied to it ([from, to, text] in offsets of the note). */
const textIs = (from: number, to: number, text: string) =>
  page.evaluate(([f, t, x]) => {
    const w = window as unknown as Win;
    return w.editorPage.editor.getText() === w.note.slice(0, f) + x + w.note.slice(t);
  }, [from, to, text] as const);

/** Text spans of line `line` whose text differs from the editor's text at the columns they name. */
const misdrawnSpans = (line: number) =>
  page.evaluate((n) => {
    const w = window as unknown as Win;
    const text = w.editorPage.editor.getText().split('\n')[n];
    const spans = [...document.querySelectorAll<HTMLElement>(`.zelvaquip-line[data-line="${n}"] [data-col]`)];
    const wrong = spans.filter((s) => {
      const col = Number(s.dataset.col);
      return text.slice(col, col + (s.textContent ?? '').length) !== s.textContent;
    });
    return { drawn: spans.length, wrong: wrong.length };
  }, line);

describe('a line of several megabytes', () => {
  it('takes typed keys, Backspace and Enter at the caret, draws them in place, and undoes them', async () => {
    await page.evaluate(() => {
      const w = window as unknown as Win;
      w.note = `# Title\n${'lorem ipsum *dolor* sit [amet](x) '.repeat(100_000)}\nlast line`;
      w.editorPage.open(w.note, { viewMode: 'source' });
      w.editorPage.editor.setVimEnabled(false);
    });
    const col = 1_700_001;
    const lineStart = '# Title\n'.length;
    await page.evaluate((c) => (window as unknown as Win).editorPage.editor.selectTouchRange({ anchor: { line: 1, col: c }, head: { line: 1, col: c } }), col);
    await frames();

    await page.keyboard.type('abc');
    await page.keyboard.press('Backspace');
    await frames();
    await expect.poll(() => textIs(lineStart + col, lineStart + col, 'ab')).toBe(true);
    expect(await page.evaluate(() => (window as unknown as Win).editorPage.editor.getSnapshot().selection.head)).toEqual({ line: 1, col: col + 2 });
    expect(await misdrawnSpans(1)).toMatchObject({ wrong: 0 });
    expect((await misdrawnSpans(1)).drawn).toBeGreaterThan(0);

    await page.keyboard.press('Enter');
    await page.keyboard.type('Z');
    await frames();
    await expect.poll(() => textIs(lineStart + col, lineStart + col, 'ab\nZ')).toBe(true);
    expect(await misdrawnSpans(2)).toMatchObject({ wrong: 0 });

    const undo = async () => {
      await page.keyboard.press('Control+z');
      return page.evaluate(() => {
        const w = window as unknown as Win;
        return w.editorPage.editor.getText() === w.note;
      });
    };
    await expect.poll(undo).toBe(true);
    await frames();
    expect(await misdrawnSpans(1)).toMatchObject({ wrong: 0 });
    expect(harness.pageErrors).toEqual([]);
  }, 120_000);
});
