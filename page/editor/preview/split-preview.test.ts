// @vitest-environment happy-dom
import { beforeAll, describe, expect, it } from 'vitest';
import { loadPreviewRenderer } from './lazy-renderer';
import { SplitPreview } from './split-preview';

// The rendering code loads on first use; these tests drive the timers by hand, so it is there first.
beforeAll(loadPreviewRenderer);

/** Timers driven by hand: `advance` runs what is due. */
function manualTimers() {
  let now = 0;
  let next = 1;
  const due = new Map<number, { at: number; fn: () => void }>();
  return {
    now: () => now,
    setTimeout: (fn: () => void, ms: number) => {
      due.set(next, { at: now + ms, fn });
      return next++;
    },
    clearTimeout: (handle: unknown) => void due.delete(handle as number),
    advance(ms: number) {
      const until = now + ms;
      for (;;) {
        const first = [...due.entries()].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
        if (!first) break;
        due.delete(first[0]);
        now = Math.max(now, first[1].at);
        first[1].fn();
      }
      now = until;
    },
  };
}

function setup(narrow = false) {
  const panes = document.createElement('div');
  const source = document.createElement('div');
  panes.append(source);
  const main = document.createElement('main');
  main.append(panes);
  document.body.replaceChildren(main);
  const timers = manualTimers();
  const editor = { text: '# One', reads: 0, getText: () => (editor.reads++, editor.text) };
  const opened: string[] = [];
  const preview = new SplitPreview({ panes, sourceScroller: source, switchBefore: panes, narrow: { matches: narrow, addEventListener() {} }, editor, assets: () => null, openWikiLink: (t) => opened.push(t), timers });
  return { preview, panes, source, timers, editor, opened };
}

describe('the split preview', () => {
  it('renders at once when enabled and at most once per 60 ms while typing', () => {
    const { preview, timers, editor } = setup();
    preview.setEnabled(true);
    expect(preview.article.querySelector('h1')?.textContent).toBe('One');
    editor.reads = 0;
    for (let i = 0; i < 10; i++) {
      editor.text = `# One${'!'.repeat(i)}`;
      preview.refresh();
      timers.advance(10);
    }
    // 100 ms of typing: renders at 60 and, for the changes after it, at 120.
    expect(editor.reads).toBe(1);
    timers.advance(30);
    expect(editor.reads).toBe(2);
    expect(preview.article.querySelector('h1')?.textContent).toBe('One!!!!!!!!!');
  });

  it('empties the article and stops when disabled', () => {
    const { preview, timers, panes } = setup();
    preview.setEnabled(true);
    preview.refresh();
    preview.setEnabled(false);
    timers.advance(100);
    expect(preview.article.childNodes.length).toBe(0);
    expect(preview.section.hidden).toBe(true);
    expect(panes.classList.contains('zelvaquip-split')).toBe(false);
  });

  it('opens a clicked wiki link through the shell', () => {
    const { preview, editor, opened } = setup();
    editor.text = '[[Project plan|the plan]]';
    preview.setEnabled(true);
    preview.article.querySelector('button')!.click();
    expect(opened).toEqual(['Project plan']);
  });

  it('resizes from the keyboard within 25 … 75 percent', () => {
    const { preview, panes } = setup();
    preview.setEnabled(true);
    const press = (key: string) => preview.divider.dispatchEvent(new KeyboardEvent('keydown', { key }));
    for (let i = 0; i < 8; i++) press('ArrowRight');
    expect(panes.style.getPropertyValue('--source-width')).toBe('75%');
    press('Home');
    press('ArrowLeft');
    expect(preview.divider.getAttribute('aria-valuenow')).toBe('45');
  });

  it('switches between source and preview on the narrow layout', () => {
    const { preview, source, panes } = setup(true);
    preview.setEnabled(true);
    expect(preview.switcher.hidden).toBe(false);
    expect(preview.divider.hidden).toBe(true);
    expect(preview.section.hidden).toBe(true);
    preview.switcher.querySelector<HTMLButtonElement>('button[value="preview"]')!.click();
    expect(preview.section.hidden).toBe(false);
    expect(source.inert).toBe(true);
    expect(panes.classList.contains('zelvaquip-reading')).toBe(true);
    expect(preview.article.querySelector('h1')?.textContent).toBe('One');
  });
});
