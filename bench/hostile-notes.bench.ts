// Notes built to hurt the editor, opened in Chromium: a 5,000-column table,
// long runs of unclosed Markdown syntax, nested emphasis, a 10 MB line and a
// 50,000-character line dense with markup. For each: open to the first
// paint, keystroke to the next paint in the middle of the note, and the JS
// heap the open editor holds. Figures are printed at the end.
import type { CDPSession, Page } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import type { EditorPage } from '../tests/browser/fixtures/editor-page';
import { HOSTILE_NOTES } from '../tests/browser/fixtures/sample-notes';
import { startHarness, type Harness } from '../tests/browser/harness';

let harness: Harness;
let page: Page;
let cdp: CDPSession;
const samples = new Map<string, number[]>();

const NOTES: Record<string, () => string> = {
  ...HOSTILE_NOTES,
  '50,000-character dense line': () => '**b** *i* `c` [l](u) #t ~~s~~ '.repeat(1_700).slice(0, 50_000),
  // Just short enough to be drawn formatted, token by token.
  '4,000-character dense line': () => '**b** *i* `c` [l](u) #t ~~s~~ '.repeat(134).slice(0, 4_000),
};

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/editor-page.ts', { stylesheets: ['page/shell/app.css', 'page/editor/view/editor.css'] });
  await page.setViewportSize({ width: 1060, height: 760 });
  cdp = await page.context().newCDPSession(page);
}, 120_000);

afterAll(async () => {
  for (const [name, list] of samples) {
    const sorted = [...list].sort((a, b) => a - b);
    const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    console.log(`${name}: n=${sorted.length} min ${sorted[0].toFixed(2)}, median ${at(0.5).toFixed(2)}, p95 ${at(0.95).toFixed(2)}, max ${sorted[sorted.length - 1].toFixed(2)}`);
  }
  await harness?.close();
});

function record(name: string, value: number): void {
  const list = samples.get(name) ?? [];
  list.push(value);
  samples.set(name, list);
}

async function heapUsed(): Promise<number> {
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
}

/** Makes the note in the page and keeps it there, so that it is not part of what opening adds. */
async function hold(name: string): Promise<number> {
  const text = NOTES[name]();
  // Passed as a value, not as script source: a 10 MB script would stay cached and blur the heap figures.
  await page.evaluate((t) => void ((window as unknown as { heldNote: string }).heldNote = t), text);
  return text.length;
}

describe('keystroke to next paint, plain text area (the frame floor)', () => {
  let typed = 0;
  bench(
    'plain text area',
    async () => {
      await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.watchKey());
      await page.keyboard.press(typed++ % 6 === 5 ? ' ' : 'k');
      const t = await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.keyToPaint!);
      record('plain text area: key to next paint (ms)', t.painted);
    },
    { iterations: 40, time: 0, warmupIterations: 3, setup: () => page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.openPlain('short text')) },
  );
});

for (const name of Object.keys(NOTES)) {
  describe(name, () => {
    let length = 0;
    bench(
      `open ${name}`,
      async () => {
        await page.evaluate(() => {
          const p = (window as unknown as { editorPage: EditorPage }).editorPage;
          p.openPlain('');
        });
        const before = await heapUsed();
        const t = await page.evaluate(() => (window as unknown as { editorPage: EditorPage; heldNote: string }).editorPage.timeOpen((window as unknown as { heldNote: string }).heldNote));
        record(`${name}: open to first paint (ms)`, t.painted);
        record(`${name}: heap held by the open editor (MB, note ${(length / 1e6).toFixed(2)} MB)`, ((await heapUsed()) - before) / 1e6);
      },
      { iterations: 3, time: 0, warmupIterations: 0, setup: async () => void (length = await hold(name)) },
    );
    let typed = 0;
    bench(
      `type in ${name}`,
      async () => {
        await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.watchKey());
        await page.keyboard.press(typed++ % 6 === 5 ? ' ' : 'k');
        const t = await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.keyToPaint!);
        record(`${name}: key to next paint (ms)`, t.painted);
      },
      {
        iterations: 40,
        time: 0,
        warmupIterations: 3,
        setup: async () => {
          await hold(name);
          await page.evaluate(() => {
            const p = (window as unknown as { editorPage: EditorPage }).editorPage;
            p.open((window as unknown as { heldNote: string }).heldNote);
            const lines = p.editor.buffer.lineCount;
            const line = Math.floor(lines / 2);
            const at = { line, col: Math.floor(p.editor.buffer.getLineLength(line) / 2) };
            p.editor.selectTouchRange({ anchor: at, head: at });
          });
          await page.waitForTimeout(300);
        },
      },
    );
    bench(
      `heap after typing in ${name}`,
      async () => {
        await hold(name);
        await page.evaluate(() => {
          const p = (window as unknown as { editorPage: EditorPage }).editorPage;
          p.open((window as unknown as { heldNote: string }).heldNote);
          const line = Math.floor(p.editor.buffer.lineCount / 2);
          const at = { line, col: Math.floor(p.editor.buffer.getLineLength(line) / 2) };
          p.editor.selectTouchRange({ anchor: at, head: at });
        });
        await page.waitForTimeout(300);
        for (let i = 0; i < 40; i++) {
          await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.watchKey());
          await page.keyboard.press(i % 6 === 5 ? ' ' : 'k');
          await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.keyToPaint);
        }
        const typedIn = await heapUsed();
        // An editor on the empty text takes its place; the page still holds the note it was opened on.
        await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.open(''));
        // Frames and timers the old editor asked for still hold it for a moment.
        await page.waitForTimeout(500);
        // What the editor holds once typed in: a note rebuilt whole on every key would hold copies of it.
        record(`${name}: heap held by the editor after 40 keys (MB)`, (typedIn - (await heapUsed())) / 1e6);
      },
      { iterations: 1, time: 0, warmupIterations: 0 },
    );
  });
}
