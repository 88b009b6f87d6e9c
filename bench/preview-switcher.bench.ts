// The split view's preview and the quick switcher in Chromium: time to the
// first full render of a 1 MB note, the longest main-thread block while
// typing beside it, and the switcher's answer to a keystroke over 10,000
// notes. Figures are printed at the end.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import type { PreviewPage } from '../tests/browser/fixtures/preview-page';
import { startHarness, type Harness } from '../tests/browser/harness';
import { MainThreadTrace } from './main-thread-trace';

let harness: Harness;
let page: Page;
const samples = new Map<string, number[]>();

/** About 1 MB of ordinary Markdown: headings, paragraphs, lists, tasks, code, tables, links. */
function megabyteNote(): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < 1_000_000; i++) {
    const section = [
      `## Section ${i}`,
      `Some *emphasis*, **strong** text, \`code\`, a [link](https://example.com/${i}), [[Note ${i}|a wiki link]] and ==a highlight==. www.example.com`,
      `- item one of ${i}\n- item two\n  continued\n- [x] done task\n- [ ] open task`,
      '```ts\nconst x = ' + i + ';\nconsole.log(x);\n```',
      `| a | b | c |\n|---|---|---|\n| ${i} | two | three |\n| four | five | six |`,
      `> A quote in section ${i}, long enough to wrap across the preview's column at the usual width of the window.`,
    ].join('\n\n');
    parts.push(section);
    size += section.length + 2;
  }
  return parts.join('\n\n');
}

const call = <T>(fn: (p: PreviewPage, arg: string) => T, arg = '') =>
  page.evaluate(([source, a]) => new Function('p', 'a', `return (${source})(p, a)`)((window as unknown as { previewPage: PreviewPage }).previewPage, a), [fn.toString(), arg] as const) as Promise<Awaited<T>>;

function record(name: string, value: number): void {
  const list = samples.get(name) ?? [];
  list.push(value);
  samples.set(name, list);
}

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/preview-page.ts', { stylesheets: ['page/shell/app.css', 'page/editor/view/editor.css', 'page/shell/note-tools.css'] });
  await page.setViewportSize({ width: 1400, height: 800 });
  await page.evaluate(`window.benchNote = ${JSON.stringify(megabyteNote())}`);
}, 120_000);

afterAll(async () => {
  for (const [name, list] of samples) {
    const sorted = [...list].sort((a, b) => a - b);
    const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    console.log(`${name}: n=${sorted.length} min ${sorted[0].toFixed(2)}, median ${at(0.5).toFixed(2)}, p95 ${at(0.95).toFixed(2)}, max ${sorted[sorted.length - 1].toFixed(2)}`);
  }
  await harness?.close();
});

describe('preview of a 1 MB note', () => {
  bench(
    'first render',
    async () => {
      await page.evaluate(() => {
        const w = window as unknown as { previewPage: PreviewPage; benchNote: string };
        w.previewPage.setPreview(false);
        w.previewPage.load(w.benchNote);
        w.previewPage.setPreview(true);
      });
      await call((p) => p.startProbe());
      record('1 MB note: first render complete (ms)', await call((p) => p.renderNow()));
      record('1 MB note: longest main-thread block during the first render (ms)', await call((p) => p.stopProbe()));
    },
    { iterations: 4, time: 0, warmupIterations: 1, setup: () => call((p) => p.load('')) },
  );

  for (const split of [true, false]) {
    const name = split ? 'typing in split view' : 'typing in source view, no preview (baseline)';
    bench(
      name,
      async () => {
        await call((p) => p.focus());
        // Loading leaves the caret mid-note, out of sight: the first key would
        // scroll to it and draw a new screenful, a jump rather than typing.
        // A caret step there and back brings it into view first.
        await page.keyboard.press('ArrowRight');
        await page.keyboard.press('ArrowLeft');
        await page.waitForTimeout(200);
        // Traced in a pass of its own: the probe's endless messages make the
        // traced tasks longer (17-34 ms instead of 7-13 ms for the same keys).
        const trace = new MainThreadTrace(page);
        await trace.start();
        await page.keyboard.type('typing beside the preview ', { delay: 40 });
        // The last keystroke's render.
        await page.waitForTimeout(300);
        const tasks = await trace.stop();
        record(`1 MB note: longest main-thread task while ${name}, thread CPU time (ms)`, tasks.longestCpu);
        await call((p) => p.startProbe());
        await page.keyboard.type('typing beside the preview ', { delay: 40 });
        await page.waitForTimeout(300);
        record(`1 MB note: longest main-thread block while ${name} (ms)`, await call((p) => p.stopProbe()));
      },
      {
        iterations: 4,
        time: 0,
        warmupIterations: 1,
        setup: async () => {
          await page.evaluate((on) => {
            const w = window as unknown as { previewPage: PreviewPage; benchNote: string };
            w.previewPage.setPreview(false);
            w.previewPage.load(w.benchNote);
            w.previewPage.setPreview(on);
            return w.previewPage.renderNow();
          }, split);
        },
      },
    );
  }
});

describe('quick switcher over 10,000 notes', () => {
  bench(
    'keystroke',
    async () => {
      await call((p) => p.openSwitcher(10_000));
      for (const query of ['g', 'ga', 'gar', 'gard', 'garde', 'garden', 'garden ', 'garden p', 'garden pl', 'garden pla', 'garden plan', 'zz', 'notes line 3']) {
        record('switcher, 10,000 notes: one keystroke answered (ms)', await call((p, q) => p.typeQuery(q), query));
      }
      await call((p) => p.openSwitcher(10_000));
      for (const query of ['g', 'ga', 'gar', 'gard', 'garde', 'garden', 'garden ', 'garden p', 'garden pl', 'garden pla', 'garden plan', 'zz', 'notes line 3']) {
        record('switcher, 10,000 notes: one keystroke until the next paint (ms)', await call((p, q) => p.typeQueryPainted(q), query));
      }
    },
    { iterations: 5, time: 0, warmupIterations: 1 },
  );
});
