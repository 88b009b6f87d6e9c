// This app's editor beside CodeMirror 6 (Markdown language) in one Chromium,
// on a 1 MB note of mixed content: time from the open call to an editable,
// painted first screen; JS heap the open editor adds (after a collection,
// once at the first paint and once idle work has settled); and keystroke to
// the next paint in the middle of the note. Figures are printed at the end.
import type { CDPSession, Page } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import type { ComparePage, EditorKind } from './fixtures/open-compare-page';
import { buildTestPage, startHarness, type BuiltPage, type Harness } from '../tests/browser/harness';
import { mixedNote } from '../tests/browser/fixtures/sample-notes';

let harness: Harness;
let built: BuiltPage;
let page: Page;
let cdp: CDPSession;
const samples = new Map<string, number[]>();
const NOTE = mixedNote(1_000_000);
const KINDS: EditorKind[] = ['zelvaquip', 'codemirror'];

beforeAll(async () => {
  harness = await startHarness();
  built = await buildTestPage('bench/fixtures/open-compare-page.ts', { stylesheets: ['page/shell/app.css', 'page/editor/view/editor.css'] });
  page = await harness.openPage((await harness.serveDirectory(built.dir)) + '/');
  await page.setViewportSize({ width: 1060, height: 760 });
  cdp = await page.context().newCDPSession(page);
  await page.evaluate((t) => (window as unknown as { comparePage: ComparePage }).comparePage.hold(t), NOTE);
}, 180_000);

afterAll(async () => {
  console.log(`note: ${NOTE.length} code units, ${NOTE.split('\n').length} lines`);
  for (const [name, list] of [...samples].sort(([a], [b]) => a.localeCompare(b))) {
    const sorted = [...list].sort((a, b) => a - b);
    const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    console.log(`${name}: n=${sorted.length} min ${sorted[0].toFixed(2)}, median ${at(0.5).toFixed(2)}, p95 ${at(0.95).toFixed(2)}, max ${sorted[sorted.length - 1].toFixed(2)}`);
  }
  await harness?.close();
  await built?.remove();
});

function record(name: string, value: number): void {
  const list = samples.get(name) ?? [];
  list.push(value);
  samples.set(name, list);
}

async function heapUsed(): Promise<number> {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
}

const call = <T>(fn: (p: ComparePage, arg: string) => T, arg = '') =>
  page.evaluate(([f, a]) => new Function('p', 'a', `return (${f})(p, a)`)((window as unknown as { comparePage: ComparePage }).comparePage, a), [fn.toString(), arg] as const) as Promise<Awaited<T>>;

async function openOnce(kind: EditorKind): Promise<void> {
  await call((p) => p.close());
  const before = await heapUsed();
  const t = await call((p, k) => p.open(k as EditorKind), kind);
  record(`${kind}: open to first paint (ms)`, t.painted);
  record(`${kind}: open call returned (ms)`, t.ready);
  record(`${kind}: heap added at first paint (MB)`, ((await heapUsed()) - before) / 1e6);
  await page.waitForTimeout(2_000);
  record(`${kind}: heap added after 2 s idle (MB)`, ((await heapUsed()) - before) / 1e6);
}

// Both editors in each iteration, in turns, so that both meet the same load of the machine.
let round = 0;
describe('open a 1 MB mixed note', () => {
  bench(
    'open both, in turns',
    async () => {
      const order = round++ % 2 === 0 ? KINDS : [...KINDS].reverse();
      for (const kind of order) await openOnce(kind);
    },
    { iterations: 20, time: 0, warmupIterations: 2 },
  );
});

let typed = 0;
describe('keystroke to next paint in the middle of the 1 MB mixed note', () => {
  for (const kind of KINDS) {
    bench(
      `type ${kind}`,
      async () => {
        await call((p) => p.watchKey());
        await page.keyboard.press(typed++ % 6 === 5 ? ' ' : 'k');
        record(`${kind}: key to next paint (ms)`, await call((p) => p.keyToPaint!));
      },
      {
        iterations: 150,
        time: 0,
        warmupIterations: 10,
        setup: async () => {
          await call((p, k) => p.open(k as EditorKind), kind);
          await call((p, at) => p.caretAt(Number(at)), String(Math.floor(NOTE.length / 2)));
          await page.waitForTimeout(500);
        },
      },
    );
  }
});
