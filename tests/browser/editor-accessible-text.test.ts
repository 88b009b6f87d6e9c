// What a screen reader reads from the editor: the focused input area's text
// and selection, after real key presses, typing and input-method
// composition in Chromium.
import type { CDPSession, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { formatCaret, parseCaret } from '../../page/editor/model/caret-notation';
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

/** Waits for two animation frames, so that scheduled drawings have run. */
const frames = () => page.evaluate(() => new Promise<void>((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok()))));

/** Opens `marked` (text with caret marks) in a fresh editor with vim keys off. */
async function open(marked: string): Promise<void> {
  const { text, selection } = parseCaret(marked);
  await page.evaluate(
    ([t, s]) => {
      const editorPage = (window as unknown as { editorPage: EditorPage }).editorPage;
      editorPage.open(t);
      editorPage.editor.selectTouchRange(s);
    },
    [text, selection] as const,
  );
  await frames();
}

/** The focused input area's value with its selection written in, and what the editor holds. */
async function read(): Promise<{ area: string; focused: boolean; note: string }> {
  const state = await page.evaluate(() => {
    const area = document.querySelector<HTMLTextAreaElement>('.zelvaquip-input-bridge')!;
    const editor = (window as unknown as { editorPage: EditorPage }).editorPage.editor;
    return {
      value: area.value,
      start: area.selectionStart,
      end: area.selectionEnd,
      backward: area.selectionDirection === 'backward',
      focused: document.activeElement === area,
      text: editor.getText(),
      selection: editor.getSnapshot().selection,
    };
  });
  const at = (offset: number) => {
    const before = state.value.slice(0, offset).split('\n');
    return { line: before.length - 1, col: before[before.length - 1].length };
  };
  const [anchor, head] = state.backward ? [state.end, state.start] : [state.start, state.end];
  return {
    area: formatCaret(state.value, { anchor: at(anchor), head: at(head) }),
    focused: state.focused,
    note: formatCaret(state.text, state.selection),
  };
}

/**
 * Plays inputs: '"text' types text, 'ime:text' sets a composition to
 * text, 'commit:text' commits one with that text, anything else is a key.
 */
async function play(inputs: readonly string[]): Promise<void> {
  for (const input of inputs) {
    if (input.startsWith('"')) await page.keyboard.type(input.slice(1));
    else if (input.startsWith('ime:')) {
      const text = input.slice(4);
      await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
    } else if (input.startsWith('commit:')) await cdp.send('Input.insertText', { text: input.slice(7) });
    else await page.keyboard.press(input);
  }
  await frames();
}

// (note with caret, inputs) -> the input area's text with its selection.
type Case = [string, string[], string];

async function check(cases: Case[]): Promise<void> {
  for (const [before, inputs, after] of cases) {
    await open(before);
    await play(inputs);
    const state = await read();
    const label = `${JSON.stringify(before)} + ${inputs.join(' ')}`;
    expect(state.focused, label).toBe(true);
    expect(state.area, label).toBe(after);
  }
  expect(harness.pageErrors).toEqual([]);
}

describe('the input area as a screen reader reads it', () => {
  it('follows the caret and the selection as keys move them', async () => {
    await check([
      ['ab|c', [], 'ab|c'],
      ['ab|c', ['ArrowLeft'], 'a|bc'],
      ['one\ntw|o', ['ArrowUp'], 'on|e\ntwo'],
      ['one|\ntwo', ['ArrowRight'], 'one\n|two'],
      ['ab|', ['Shift+ArrowLeft', 'Shift+ArrowLeft'], '|ab^'],
      ['a|b\ncd', ['Shift+ArrowDown'], 'a^b\nc|d'],
      ['one two|', ['Control+ArrowLeft'], 'one |two'],
      ['ab\nc|d', ['Control+Home'], '|ab\ncd'],
      ['a|b', ['Control+a'], '^ab|'],
      ['# Ti|tle', ['Home'], '# |Title'],
    ]);
  });

  it('holds the text as typing, deleting, Enter, wrapping and undo leave it', async () => {
    await check([
      ['ab|', ['"xy'], 'abxy|'],
      ['x|ab', ['"a'], 'xa|ab'],
      ['a^bc|d', ['"x'], 'ax|d'],
      ['abc|', ['Backspace'], 'ab|'],
      ['|abc', ['Delete'], '|bc'],
      ['one\n|two', ['Backspace'], 'one|two'],
      ['- item|', ['Enter'], '- item\n- |'],
      ['- [ ] task|', ['Enter', '"b'], '- [ ] task\n- [ ] b|'],
      // The editor wraps the selection; the area shows the editor's result, not its own.
      ['a^bc|d', ['"*'], 'a*^bc|*d'],
      ['ab|', ['" ', 'Control+z'], 'ab|'],
      ['ab|', ['"c', 'Backspace', 'Control+z'], 'abc|'],
      ['a😀|b', ['Backspace'], 'a|b'],
    ]);
  });

  it('keeps a composition in the area while it runs and holds the committed text after', async () => {
    await open('a|b');
    await play(['ime:に', 'ime:にほ']);
    expect((await read()).area).toBe('aにほ|b');
    expect((await read()).note).toBe('a|b');
    await play(['commit:日本']);
    expect(await read()).toEqual({ area: 'a日本|b', focused: true, note: 'a日本|b' });
    await play(['ArrowLeft', '"x']);
    expect(await read()).toEqual({ area: 'a日x|本b', focused: true, note: 'a日x|本b' });
    // Shown at the caret, the area shows the composed text alone, not the line around it.
    await open('The quick |brown fox jumps over the lazy dog');
    await play(['ime:にほ']);
    const box = await page.evaluate(() => {
      const area = document.querySelector<HTMLTextAreaElement>('.zelvaquip-input-bridge')!;
      return { scrolled: area.scrollLeft, width: area.getBoundingClientRect().width };
    });
    expect(box.scrolled).toBeGreaterThan(0);
    expect(box.width).toBeLessThan(60);
    await play(['commit:日本']);
    expect((await read()).note).toBe('The quick 日本|brown fox jumps over the lazy dog');
    // A composition over a selection replaces it.
    await check([['^ab|c', ['ime:か', 'commit:書'], '書|c']]);
  });

  it('holds a window of lines around the caret in a long note, and moves it by pages', async () => {
    const lines = Array.from({ length: 100 }, (_, i) => `line ${i}`);
    const window = (first: number, last: number, caretLine: number, col: number) =>
      lines
        .slice(first, last + 1)
        .map((text, i) => (first + i === caretLine ? text.slice(0, col) + '|' + text.slice(col) : text))
        .join('\n');
    const marked = (line: number, col: number) => window(0, 99, line, col);
    await check([
      [marked(55, 2), [], window(40, 69, 55, 2)],
      [marked(59, 2), ['ArrowDown'], window(50, 79, 60, 2)],
      [marked(59, 2), ['ArrowDown', '"x'], window(50, 79, 60, 2).replace('li|ne 60', 'lix|ne 60')],
      [marked(3, 6), ['Control+End'], window(80, 99, 99, 7)],
    ]);
  });

  it('names each collaborator’s cursor with their name and line', async () => {
    await open('one\ntwo\nth|ree');
    await page.evaluate(() => {
      const editorPage = (window as unknown as { editorPage: EditorPage }).editorPage;
      editorPage.setRemoteCursors([
        { clientId: 'a', noteId: 'n', line: 1, col: 1, mode: 'insert', color: '#c33', label: 'Ana' },
        { clientId: 'b', noteId: 'n', line: 0, col: 0, mode: 'normal', color: '#33c', label: 'Bo' },
      ]);
    });
    await frames();
    expect(await page.getByRole('img', { name: "Ana's cursor, line 2" }).count()).toBe(1);
    expect(await page.getByRole('img', { name: "Bo's cursor, line 1" }).count()).toBe(1);
    await page.evaluate(() => (window as unknown as { editorPage: EditorPage }).editorPage.setRemoteCursors([]));
  });
});
