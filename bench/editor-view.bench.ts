// The editor drawn in Chromium: keystroke to next paint in long notes (hybrid
// and source view), in a cell of a 2,000-row table, and opening a 1 MB note.
// Each bench sends real key presses through the DevTools protocol; the
// in-page figure (key event to the first moment after the next paint) is
// printed as median and p95 at the end, next to Vitest's round-trip timing.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import type { EditorPage } from '../tests/browser/fixtures/editor-page';
import { startHarness, type Harness } from '../tests/browser/harness';

let harness: Harness;
let page: Page;
const samples = new Map<string, number[]>();

/** About 1 MB of mixed Markdown, about 45 code units a line. */
function megabyteNote(): string {
  const out: string[] = [];
  let size = 0;
  for (let i = 0; size < 1_000_000; i++) {
    const k = i % 16;
    const line =
      k === 0 ? `## Heading ${i}` : k === 4 ? `- [ ] task **${i}** with a [[Link ${i}]]` : k === 8 ? `> quoted *${i}* #tag${i % 7}` : k === 12 ? '' : `Line ${i} with *some* \`code\` and text.`;
    out.push(line);
    size += line.length + 1;
  }
  return out.join('\n');
}

function tenThousandLines(): string {
  return Array.from({ length: 10_000 }, (_, i) => (i % 25 === 0 ? `# Part ${i}` : i % 5 === 0 ? `- item *${i}*` : `line ${i} of the note with some **bold** text`)).join('\n');
}

function bigTable(): string {
  const rows = Array.from({ length: 2000 }, (_, i) => `| r${i} | value ${i} | *x* |`);
  return ['| a | b | c |', '|---|---|---|', ...rows].join('\n');
}

const notes = { '10k lines': tenThousandLines(), '1 MB': megabyteNote() };

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/editor-page.ts', { stylesheets: ['page/shell/app.css', 'page/editor/view/editor.css'] });
  await page.setViewportSize({ width: 1060, height: 760 });
}, 120_000);

afterAll(async () => {
  for (const [name, list] of samples) {
    const sorted = [...list].sort((a, b) => a - b);
    const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    console.log(`${name}: n=${sorted.length} median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms, max ${sorted[sorted.length - 1].toFixed(2)} ms`);
  }
  await harness.close();
});

function record(name: string, value: number): void {
  const list = samples.get(name) ?? [];
  list.push(value);
  samples.set(name, list);
}

async function openAt(text: string, viewMode: 'hybrid' | 'source', line: number, col: number): Promise<void> {
  await page.evaluate(
    ([t, m, l, c]) => {
      const p = (window as unknown as { editorPage: EditorPage }).editorPage;
      p.open(t, { viewMode: m });
      p.editor.selectTouchRange({ anchor: { line: l, col: c }, head: { line: l, col: c } });
    },
    [text, viewMode, line, col] as const,
  );
}

let typed = 0;
async function keystroke(name: string): Promise<void> {
  await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.watchKey());
  // Letters, with a space now and then so that undo groups stay small.
  await page.keyboard.press(typed++ % 6 === 5 ? ' ' : 'k');
  const t = await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.keyToPaint!);
  record(`${name}: key to next paint`, t.painted);
  record(`${name}: key handled (text changed and drawn)`, t.handled);
}

const options = { iterations: 200, time: 0, warmupIterations: 10 };

for (const [label, text] of Object.entries(notes)) {
  for (const mode of ['hybrid', 'source'] as const) {
    describe(`keystroke to next paint, ${label}, ${mode}`, () => {
      const name = `${label} ${mode}`;
      bench(name, () => keystroke(name), {
        ...options,
        setup: async () => {
          const lines = text.split('\n').length;
          await openAt(text, mode, Math.floor(lines / 2), 3);
        },
      });
    });
  }
}

describe('keystroke to next paint, plain text area (the frame floor)', () => {
  bench('plain text area', () => keystroke('plain text area'), {
    ...options,
    setup: async () => {
      await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.openPlain('short text'));
    },
  });
});

describe('keystroke to next paint, cell of a 2,000-row table', () => {
  const text = bigTable();
  bench('table cell hybrid', () => keystroke('table cell hybrid'), {
    ...options,
    setup: async () => {
      await openAt(text, 'hybrid', 1000, 4);
    },
  });
});

describe('opening a 1 MB note until it accepts input', () => {
  const text = notes['1 MB'];
  bench('open 1 MB', async () => {
    const t = await page.evaluate((t) => (window as unknown as { editorPage: EditorPage }).editorPage.timeOpen(t), text);
    record('open 1 MB (ready)', t.ready);
    record('open 1 MB (painted)', t.painted);
  }, { iterations: 10, time: 0, warmupIterations: 1 });
});
