// The editor in the real desktop window (WebKitGTK), where key, copy and
// composition events come in an engine's own order: typing, markers around
// the caret, hit testing of a click, and copy through the clipboard event.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { composeNote, launch, sandbox, until, type RunningApp } from './harness';

const KEY = { enter: '\uE007', home: '\uE011', end: '\uE010', right: '\uE014', shift: '\uE008', control: '\uE009' };

/** The drawn text of a line: its text spans, without anchors and widgets. */
const lineBody = (line: number) => `const el = document.querySelector('.zelvaquip-line[data-line="${line}"]');
  return el ? [...el.querySelectorAll('[data-col]:not(.zelvaquip-empty-anchor)')].map((s) => s.textContent).join('') : null;`;

describe('the editor in the desktop window', () => {
  const box = sandbox();
  let app: RunningApp;
  let area: string;

  const type = (text: string) => app.client.elementSendKeys(area, text);
  const lineText = (line: number) => app.run<string | null>(lineBody(line));

  beforeAll(async () => {
    app = await launch({ box });
    await until<number>(app, `return document.querySelectorAll('.zelvaquip-row-title').length;`, (n) => n > 0);
    area = await composeNote(app);
  });

  afterAll(async () => {
    await app?.close();
    box.remove();
  });

  it('types into the note and shows inline markers only around the caret', async () => {
    await type(`Some **bold** text${KEY.enter}next`);
    await until<string | null>(app, `return document.querySelector('.zelvaquip-line[data-line="1"]')?.textContent ?? null;`, (t) => t === 'next');
    expect(await lineText(0)).toBe('Some bold text');
    // Up to the first line, then into the bold word.
    await type(`\uE013${KEY.home}${KEY.right.repeat(8)}`);
    await until<string | null>(app, lineBody(0), (t) => t === 'Some **bold** text', 5_000).catch(() => undefined);
    expect(await lineText(0)).toBe('Some **bold** text');
    const caret = await app.run<{ x: number; char: number } | null>(`
      const caret = document.querySelector('.zelvaquip-caret');
      const span = [...document.querySelectorAll('[data-line="0"][data-col]')].find((s) => s.textContent === 'bold');
      if (!caret || caret.hidden || !span) return null;
      const r = document.createRange();
      r.setStart(span.firstChild, 1);
      r.setEnd(span.firstChild, 2);
      return { x: caret.getBoundingClientRect().left, char: r.getBoundingClientRect().left };`);
    expect(caret).not.toBeNull();
    expect(Math.abs(caret!.x - caret!.char)).toBeLessThanOrEqual(2);
  });

  it('places the caret where a click lands', async () => {
    const point = await app.run<{ x: number; y: number }>(`
      const span = [...document.querySelectorAll('[data-line="1"][data-col]')].pop();
      const r = document.createRange();
      r.setStart(span.firstChild, 2);
      r.setEnd(span.firstChild, 3);
      const b = r.getBoundingClientRect();
      return { x: Math.round(b.left + 1), y: Math.round(b.top + b.height / 2) };`);
    await app.client.performActions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x: point.x, y: point.y, origin: 'viewport' },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
    await app.client.releaseActions();
    await type('X');
    await until<string | null>(app, lineBody(1), (t) => t === 'neXxt');
  });

  it('copies the selected text through the copy event', async () => {
    await app.run(`
      window.copied = [];
      window.addEventListener('copy', (e) => window.copied.push(e.clipboardData.getData('text/plain')));`);
    await type(`${KEY.end}${KEY.shift}${KEY.home}${KEY.shift}`);
    await type(`${KEY.control}c${KEY.control}`);
    const copied = await until<string[]>(app, 'return window.copied;', (c) => Array.isArray(c) && c.length > 0, 5_000).catch(() => []);
    expect(copied).toEqual(['neXxt']);
  });
});
