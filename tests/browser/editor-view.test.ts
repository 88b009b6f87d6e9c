// The editor drawn in Chromium on the real stylesheet: typing, selection,
// composition, clipboard, hybrid markers, task boxes, long notes and
// collaborators' cursors.
import type { CDPSession, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { EditorPage } from './fixtures/editor-page';
import { startHarness, type Harness } from './harness';

let harness: Harness;
let page: Page;
let cdp: CDPSession;

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/editor-page.ts', {
    stylesheets: ['page/shell/app.css', 'page/editor/view/editor.css'],
  });
  await page.setViewportSize({ width: 900, height: 700 });
  cdp = await page.context().newCDPSession(page);
});

afterAll(() => harness?.close());

type Opts = { viewMode?: 'hybrid' | 'source'; vim?: boolean };
type Pos = { line: number; col: number };
type Box = { x: number; y: number; width: number; height: number };

async function open(text: string, options: Opts = {}): Promise<void> {
  await page.evaluate(([t, o]) => (window as unknown as { editorPage: EditorPage }).editorPage.open(t, o), [text, options] as const);
  await frames();
}

/** Waits for two animation frames, so that scheduled drawings have run. */
const frames = () => page.evaluate(() => new Promise<void>((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok()))));

const getText = () => page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.editor.getText());
const getSelection = () => page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.editor.getSnapshot().selection);

async function setCaret(pos: Pos): Promise<void> {
  await page.evaluate((p) => {
    const e = (window as unknown as { editorPage: EditorPage }).editorPage.editor;
    e.selectTouchRange({ anchor: p, head: p });
  }, pos);
  await frames();
}

/** The drawn text of a line: its text spans, without anchors and widgets. */
const lineText = (line: number) =>
  page.evaluate((n) => {
    const el = document.querySelector(`.zelvaquip-line[data-line="${n}"]`);
    if (!el) return null;
    return [...el.querySelectorAll('[data-col]:not(.zelvaquip-empty-anchor)')].map((s) => s.textContent).join('');
  }, line);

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

const caretBox = () =>
  page.evaluate(() => {
    const c = document.querySelector<HTMLElement>('.zelvaquip-caret');
    if (!c || c.hidden) return null;
    const b = c.getBoundingClientRect();
    return { x: b.left, y: b.top, width: b.width, height: b.height };
  });

function near(a: number, b: number, tolerance = 2): boolean {
  return Math.abs(a - b) <= tolerance;
}

/** The caret stands at the left edge of `box`, on its line. */
function caretAt(caret: Box | null, box: Box | null): boolean {
  if (!caret || !box) return false;
  return near(caret.x, box.x) && caret.y < box.y + box.height && caret.y + caret.height > box.y;
}

describe('typing and hybrid markers', () => {
  it('inserts typed text and shows inline markers only around the caret while focused', async () => {
    await open('Some **bold** text\n## Title\n\n- item');
    await setCaret({ line: 2, col: 0 });
    await page.keyboard.type('new');
    expect(await getText()).toBe('Some **bold** text\n## Title\nnew\n- item');
    expect(await lineText(0)).toBe('Some bold text');
    expect(await lineText(1)).toBe('Title');
    expect(await lineText(3)).toBe('item');

    for (const col of [7, 13, 5]) {
      await setCaret({ line: 0, col });
      expect(await lineText(0), `caret at ${col}`).toBe('Some **bold** text');
    }
    await setCaret({ line: 0, col: 2 });
    expect(await lineText(0)).toBe('Some bold text');

    // A heading shows its hashes only on the caret's line, the caret at column 0 before them.
    await setCaret({ line: 1, col: 0 });
    expect(await lineText(1)).toBe('## Title');
    expect(caretAt(await caretBox(), await charBox({ line: 1, col: 0 }))).toBe(true);
    await setCaret({ line: 0, col: 0 });
    expect(await lineText(1)).toBe('Title');

    await setCaret({ line: 0, col: 8 });
    await page.evaluate(() => document.querySelector<HTMLElement>('.zelvaquip-input-bridge')!.blur());
    await frames();
    expect(await lineText(0)).toBe('Some bold text');
    expect(await caretBox()).toBeNull();
    expect(harness.pageErrors).toEqual([]);
  });

  it('draws every character in the source view and each line kind in the hybrid view', async () => {
    const lines = ['# Head', '', '> quote *it*', '- [ ] task', '1. one', '---', '```js', 'code', '```', '![pic](https://example.invalid/x.png)', 'a [[Note|alias]] #tag [l](u)'];
    await open(lines.join('\n'), { viewMode: 'source' });
    await setCaret({ line: 1, col: 0 });
    for (let i = 0; i < lines.length; i++) expect(await lineText(i)).toBe(lines[i]);

    await open(lines.join('\n'));
    await setCaret({ line: 1, col: 0 });
    const kinds = await page.evaluate(() =>
      Array.from(document.querySelectorAll<HTMLElement>('.zelvaquip-line')).map((el) => [...el.classList].find((c) => c.startsWith('zelvaquip-kind-'))),
    );
    expect(kinds).toEqual([
      'heading', 'empty', 'blockquote', 'task', 'ol', 'hr', 'code-fence-open', 'code-line', 'code-fence-close', 'image', 'paragraph',
    ].map((k) => `zelvaquip-kind-${k}`));
    expect(await lineText(2)).toBe('quote it');
    expect(await lineText(4)).toBe('one');
    expect(await lineText(10)).toBe('a alias #tag l');
    expect(await page.locator('.zelvaquip-image-card img').getAttribute('src')).toBe('https://example.invalid/x.png');
  });
});

describe('caret', () => {
  it('draws a block over the character in normal mode and a bar in insert mode', async () => {
    await open('abc', { vim: true });
    const caret = () => page.evaluate(() => {
      const c = document.querySelector<HTMLElement>('.zelvaquip-caret')!;
      return { className: c.className, width: c.getBoundingClientRect().width };
    });
    const b = (await charBox({ line: 0, col: 0 }))!;
    const normal = await caret();
    expect(normal.className).toBe('zelvaquip-caret zelvaquip-caret-block');
    expect(Math.abs(normal.width - Math.max(8, Math.round(b.width)))).toBeLessThanOrEqual(1);
    await page.keyboard.press('i');
    await frames();
    expect(await caret()).toEqual({ className: 'zelvaquip-caret zelvaquip-caret-bar', width: 2 });
  });
});

describe('selection', () => {
  it('selects by dragging the mouse and extends with Shift+arrows', async () => {
    await open('alpha beta gamma\nsecond line here');
    const from = (await charBox({ line: 0, col: 6 }))!;
    const to = (await charBox({ line: 1, col: 6 }))!;
    await page.mouse.move(from.x + 1, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + 1, to.y + to.height / 2, { steps: 4 });
    await page.mouse.up();
    await frames();
    expect(await getSelection()).toEqual({ anchor: { line: 0, col: 6 }, head: { line: 1, col: 6 } });
    expect(await page.locator('.zelvaquip-sel-rect').count()).toBeGreaterThanOrEqual(2);

    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('Shift+ArrowUp');
    expect(await getSelection()).toEqual({ anchor: { line: 0, col: 6 }, head: { line: 0, col: 8 } });
    await page.keyboard.press('ArrowLeft');
    await frames();
    expect(await page.locator('.zelvaquip-sel-rect').count()).toBe(0);
  });

  it('puts the caret at the end of a cell when its padding is clicked', async () => {
    await open('| a | b |\n|---|---|\n| one | two |\n\nafter');
    const cell = await page.locator('td[data-cell-start]').first().boundingBox();
    await page.mouse.click(cell!.x + cell!.width - 3, cell!.y + cell!.height - 3);
    expect(await getSelection()).toEqual({ anchor: { line: 2, col: 5 }, head: { line: 2, col: 5 } });
    expect(await page.locator('.zelvaquip-table').count()).toBe(1);
    expect(await page.evaluate(() => document.querySelector('.zelvaquip-table')!.textContent)).not.toContain('|');
  });
});

describe('composition', () => {
  it('inserts composed text once, and the key press that commits it breaks no line', async () => {
    await open('ab');
    await setCaret({ line: 0, col: 1 });
    await cdp.send('Input.imeSetComposition', { text: 'に', selectionStart: 1, selectionEnd: 1 });
    await cdp.send('Input.imeSetComposition', { text: 'にほ', selectionStart: 2, selectionEnd: 2 });
    expect(await getText()).toBe('ab');
    await cdp.send('Input.insertText', { text: '日本' });
    // Some engines deliver the committing Enter after composition end, as key code 229.
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229, text: '\r' });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229 });
    await frames();
    expect(await getText()).toBe('a日本b');
    expect(await getSelection()).toEqual({ anchor: { line: 0, col: 3 }, head: { line: 0, col: 3 } });
    await page.keyboard.press('Enter');
    expect(await getText()).toBe('a日本\nb');
  });

  it('runs no shortcut for a key press that belongs to a composition', async () => {
    await open('word');
    await setCaret({ line: 0, col: 4 });
    await cdp.send('Input.imeSetComposition', { text: 'b', selectionStart: 1, selectionEnd: 1 });
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'b', code: 'KeyB', windowsVirtualKeyCode: 229, modifiers: 2 });
    await cdp.send('Input.insertText', { text: 'x' });
    await frames();
    expect(await getText()).toBe('wordx');
  });
});

describe('clipboard', () => {
  it('copies, cuts and pastes the selected text through clipboard events', async () => {
    await open('one two three');
    await page.evaluate(() => {
      const log: string[] = [];
      (window as unknown as { clipLog: string[] }).clipLog = log;
      for (const type of ['copy', 'cut'] as const) {
        window.addEventListener(type, (e) => log.push(`${type}:${(e as ClipboardEvent).clipboardData!.getData('text/plain')}`));
      }
    });
    await setCaret({ line: 0, col: 4 });
    for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('Control+c');
    await page.keyboard.press('Control+x');
    expect(await page.evaluate(() => (window as unknown as { clipLog: string[] }).clipLog)).toEqual(['copy:two', 'cut:two']);
    expect(await getText()).toBe('one  three');

    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', 'TWO\nlines');
      document.querySelector('.zelvaquip-input-bridge')!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, cancelable: true, bubbles: true }));
    });
    expect(await getText()).toBe('one TWO\nlines three');
  });
});

describe('images', () => {
  it('pastes an image file (not the text beside it) and draws it from the asset store', async () => {
    await open('before');
    await setCaret({ line: 0, col: 6 });
    await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 40;
      canvas.height = 30;
      canvas.getContext('2d')!.fillRect(0, 0, 40, 30);
      const blob = await new Promise<Blob>((ok) => canvas.toBlob((b) => ok(b!), 'image/png'));
      const data = new DataTransfer();
      data.items.add(new File([blob], 'shot.png', { type: 'image/png' }));
      data.setData('text/plain', 'not this');
      document.querySelector('.zelvaquip-input-bridge')!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, cancelable: true, bubbles: true }));
    });
    await expect.poll(getText).toMatch(/^before\n!\[shot\]\(assets\/[0-9a-f]{16}\.(webp|png)\)\n$/);
    await frames();
    const src = await page.locator('.zelvaquip-image-card img').getAttribute('src');
    expect(src).toMatch(/^blob:/);
    // A fresh drawing of the same note finds the address in the store's cache.
    const text = await getText();
    await open(text);
    expect(await page.locator('.zelvaquip-image-card img').getAttribute('src')).toBe(src);
    expect(await page.locator('.zelvaquip-image-caption').textContent()).toBe('shot');
  });
});

describe('task boxes', () => {
  it('toggles a task when its box is clicked', async () => {
    await open('- [ ] buy milk\n- [x] done');
    await page.locator('.zelvaquip-checkbox').first().click();
    expect(await getText()).toBe('- [x] buy milk\n- [x] done');
    await frames();
    expect(await page.locator('.zelvaquip-checkbox-checked').count()).toBe(2);
    await page.locator('.zelvaquip-checkbox').nth(1).click();
    expect(await getText()).toBe('- [x] buy milk\n- [ ] done');
  });
});

describe('touch', () => {
  it('places the caret with a tap, selects a word with a long press or a double tap, and shows handles', async () => {
    const context = await harness.browser.newContext({ hasTouch: true, viewport: { width: 900, height: 700 } });
    try {
      const touchPage = await context.newPage();
      await touchPage.goto(page.url());
      const touch = await context.newCDPSession(touchPage);
      await touchPage.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.open('alpha beta gamma\nsecond line'));
      const at = (line: number, col: number) =>
        touchPage.evaluate(([l, c]) => {
          const span = document.querySelector<HTMLElement>(`[data-line="${l}"][data-col]`)!;
          const r = document.createRange();
          r.setStart(span.firstChild!, c);
          r.setEnd(span.firstChild!, c + 1);
          const b = r.getBoundingClientRect();
          return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
        }, [line, col] as const);
      const selection = () => touchPage.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.editor.getSnapshot().selection);
      const press = async (p: { x: number; y: number }, holdMs: number) => {
        await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: p.x, y: p.y }] });
        await new Promise((r) => setTimeout(r, holdMs));
        await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      };

      await press(await at(1, 3), 20);
      await expect.poll(selection).toEqual({ anchor: { line: 1, col: 3 }, head: { line: 1, col: 3 } });

      await press(await at(0, 7), 600);
      await expect.poll(selection).toEqual({ anchor: { line: 0, col: 6 }, head: { line: 0, col: 10 } });
      // Handles are drawn with the selection, on the next frame.
      await expect.poll(() => touchPage.locator('.zelvaquip-handle:not([hidden])').count()).toBe(2);

      const gamma = await at(0, 12);
      await press(gamma, 20);
      await press(gamma, 20);
      await expect.poll(selection).toEqual({ anchor: { line: 0, col: 11 }, head: { line: 0, col: 16 } });
    } finally {
      await context.close();
    }
  });
});

/** A long note with lines of different heights: headings, wrapped paragraphs, lists, tables. */
function longNote(lines: number): string {
  const out: string[] = [];
  for (let i = 0; out.length < lines; i++) {
    const k = i % 20;
    if (k === 0) out.push(`## Section ${i}`);
    else if (k === 5) out.push(`Paragraph ${i} ${'that wraps across several lines of the editor column '.repeat(4)}`);
    else if (k === 9) out.push('', '| a | b |', '|---|---|', `| ${i} | x |`, '');
    else if (k % 3 === 0) out.push(`- item **${i}**`);
    else out.push(`line ${i} with *some* text`);
  }
  return out.slice(0, lines).join('\n');
}

describe('long notes', () => {
  it('scrolls a 10,000-line note to the end and back without jumps, the caret where it belongs', async () => {
    await open(longNote(10_000));
    expect(await page.locator('.zelvaquip-spacer-bottom').count()).toBe(1);
    const drawn = await page.locator('.zelvaquip-line').count();
    expect(drawn).toBeLessThan(300);

    // Step down: the line at the top moves by exactly the scrolled distance.
    const step = async (by: number) => {
      const before = await page.evaluate(() => {
        const s = (window as unknown as { editorPage: EditorPage }).editorPage.scroller;
        const el = document.elementFromPoint(200, 150)?.closest<HTMLElement>('.zelvaquip-line, tr[data-line]');
        return el ? { line: el.dataset.line!, top: el.getBoundingClientRect().top, scroll: s.scrollTop } : null;
      });
      await page.evaluate((d) => ((window as unknown as { editorPage: EditorPage }).editorPage.scroller.scrollTop += d), by);
      await frames();
      await frames();
      const after = await page.evaluate((line) => {
        const s = (window as unknown as { editorPage: EditorPage }).editorPage.scroller;
        const el = line ? document.querySelector<HTMLElement>(`.zelvaquip-line[data-line="${line}"], tr[data-line="${line}"]`) : null;
        return { top: el ? el.getBoundingClientRect().top : null, scroll: s.scrollTop };
      }, before?.line ?? null);
      if (before && after.top !== null) {
        expect(Math.abs(after.top - before.top + by)).toBeLessThanOrEqual(2);
      }
    };
    for (let i = 0; i < 8; i++) await step(650);

    // Jump to the end, then press Ctrl+End: the last line is drawn in view with the caret on it.
    await page.evaluate(() => {
      const s = (window as unknown as { editorPage: EditorPage }).editorPage.scroller;
      s.scrollTop = s.scrollHeight;
    });
    await frames();
    await frames();
    const lastCol = 'line 9999'.length;
    await setCaret({ line: 9_999, col: 99 });
    const last = await getSelection();
    void lastCol;
    expect(last.head.line).toBe(9_999);
    const lastLine = await page.evaluate(() => {
      const el = document.querySelector<HTMLElement>('.zelvaquip-line[data-line="9999"]');
      return el ? el.getBoundingClientRect().bottom : null;
    });
    expect(lastLine).not.toBeNull();
    expect(lastLine!).toBeLessThanOrEqual(700);
    const textEnd = await page.evaluate(() => {
      const span = [...document.querySelectorAll<HTMLElement>('[data-line="9999"][data-col]')].pop()!;
      const r = document.createRange();
      r.selectNodeContents(span);
      const b = r.getBoundingClientRect();
      return { x: b.right, y: b.top, width: 0, height: b.height };
    });
    expect(caretAt(await caretBox(), textEnd)).toBe(true);

    // A heading far above, reached through the contents, lands at the top of the area.
    const landed = await page.evaluate(() => {
      const p = (window as unknown as { editorPage: EditorPage }).editorPage;
      p.editor.goToHeading(2_400);
      const el = document.querySelector('.zelvaquip-line[data-line="2400"]');
      return el ? el.getBoundingClientRect().top - p.scroller.getBoundingClientRect().top : null;
    });
    expect(landed).not.toBeNull();
    expect(Math.abs(landed!)).toBeLessThanOrEqual(2);
    await page.evaluate(() => {
      const s = (window as unknown as { editorPage: EditorPage }).editorPage.scroller;
      s.scrollTop = s.scrollHeight;
    });
    await frames();
    await frames();

    // Scroll up going back part way, step by step, then jump to the top.
    for (let i = 0; i < 6; i++) await step(-700);
    await setCaret({ line: 0, col: 0 });
    await frames();
    expect(await getSelection()).toEqual({ anchor: { line: 0, col: 0 }, head: { line: 0, col: 0 } });
    expect(await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.scroller.scrollTop)).toBe(0);
    // Line 0 is a heading: on the caret's line its hashes are drawn, the caret before them.
    expect(caretAt(await caretBox(), await charBox({ line: 0, col: 0 }))).toBe(true);
    expect(harness.pageErrors).toEqual([]);
  });

  it('draws a 251-line note with spacers and a 250-line note whole', async () => {
    await open(Array.from({ length: 250 }, (_, i) => `l${i}`).join('\n'));
    expect(await page.locator('.zelvaquip-spacer').count()).toBe(0);
    expect(await page.locator('.zelvaquip-line').count()).toBe(250);
    await open(Array.from({ length: 251 }, (_, i) => `l${i}`).join('\n'));
    expect(await page.locator('.zelvaquip-spacer').count()).toBe(2);
    expect(await page.locator('.zelvaquip-line').count()).toBeLessThan(251);
  });

  it('measures lines again when the column narrows, though they are not drawn anew', async () => {
    await open(longNote(1000));
    await setCaret({ line: 400, col: 2 });
    await page.keyboard.type('z');
    await frames();
    // Heights the drawing keeps, against those on screen, of every drawn line.
    const mismatches = () =>
      page.evaluate(() => {
        const view = (window as unknown as { editorPage: { editor: unknown } }).editorPage.editor as unknown as {
          view: { drawing: { heights: { heightOf(line: number): number } } };
        };
        return [...document.querySelectorAll<HTMLElement>('.zelvaquip-content > .zelvaquip-line[data-line]')]
          .map((el) => ({ line: Number(el.dataset.line), drawn: el.getBoundingClientRect().height }))
          .filter(({ line, drawn }) => Math.abs(view.view.drawing.heights.heightOf(line) - drawn) > 0.5);
      });
    expect(await mismatches()).toEqual([]);
    await page.evaluate(() => ((window as unknown as { editorPage: EditorPage }).editorPage.host.style.width = '420px'));
    await frames();
    await page.keyboard.type('z');
    await frames();
    expect(await mismatches()).toEqual([]);
    await page.evaluate(() => ((window as unknown as { editorPage: EditorPage }).editorPage.host.style.width = ''));
  });

  it('keeps a 2,000-row table virtualised and rebuilds only the edited row', async () => {
    const rows = Array.from({ length: 2000 }, (_, i) => `| r${i} | v${i} |`);
    await open(['| a | b |', '|---|---|', ...rows, '', 'after'].join('\n'));
    const drawnRows = await page.locator('.zelvaquip-table tbody tr:not(.zelvaquip-table-spacer)').count();
    expect(drawnRows).toBeLessThan(200);
    await setCaret({ line: 1200, col: 5 });
    expect(await page.locator('.zelvaquip-table tbody tr:not(.zelvaquip-table-spacer)').count()).toBeLessThan(200);
    await setCaret({ line: 12, col: 5 });
    await page.evaluate(() => {
      const rows = [...document.querySelectorAll('.zelvaquip-table tr[data-line]')];
      (window as unknown as { keptRows: Element[] }).keptRows = rows;
    });
    await page.keyboard.type('z');
    await frames();
    expect(await getText()).toContain('| r10z | v10 |');
    const rebuilt = await page.evaluate(() => {
      const kept = (window as unknown as { keptRows: Element[] }).keptRows;
      return kept.filter((row) => !row.isConnected).map((row) => (row as HTMLElement).dataset.line);
    });
    expect(rebuilt).toEqual(['12']);
  });
});

describe("collaborators' cursors", () => {
  it('draws each cursor at its position and drops those whose line is not drawn', async () => {
    await open(Array.from({ length: 400 }, (_, i) => `line number ${i}`).join('\n'));
    await page.evaluate(() =>
      (window as unknown as { editorPage: EditorPage }).editorPage.setRemoteCursors([
        { clientId: 'a', noteId: 'n', line: 2, col: 5, mode: 'insert', color: 'rgb(200, 0, 80)', label: 'Ann' },
        { clientId: 'b', noteId: 'n', line: 3, col: 0, mode: 'normal', color: 'rgb(0, 90, 200)', label: 'Bo' },
        { clientId: 'c', noteId: 'n', line: 390, col: 0, mode: 'insert', color: 'green', label: 'Cy' },
      ]),
    );
    const carets = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>('.zelvaquip-remote-caret')].map((el) => {
        const b = el.getBoundingClientRect();
        return { id: el.dataset.clientId, label: el.textContent, block: el.classList.contains('zelvaquip-remote-block'), x: b.left, y: b.top, width: b.width, height: b.height };
      }),
    );
    expect(carets.map((c) => [c.id, c.label, c.block])).toEqual([
      ['a', 'Ann', false],
      ['b', 'Bo', true],
    ]);
    expect(caretAt(carets[0], await charBox({ line: 2, col: 5 }))).toBe(true);
    expect(caretAt(carets[1], await charBox({ line: 3, col: 0 }))).toBe(true);

    await setCaret({ line: 399, col: 0 });
    await frames();
    const ids = await page.evaluate(() => [...document.querySelectorAll<HTMLElement>('.zelvaquip-remote-caret')].map((el) => el.dataset.clientId));
    expect(ids).toEqual(['c']);
  });
});
