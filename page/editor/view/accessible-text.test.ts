import { describe, expect, it } from 'vitest';
import { formatCaret, parseCaret } from '../model/caret-notation';
import type { Selection } from '../model/position';
import { editBetween, LINE_BUDGET, PAGE_LINES, positionIn, SIDE_BUDGET, windowAround } from './accessible-text';
import type { TextWindow } from './accessible-text';

function source(text: string): { lineCount: number; getLineText(line: number): string } {
  const lines = text.split('\n');
  return { lineCount: lines.length, getLineText: (line) => lines[line] };
}

/** The window's value with its selection written in caret notation. */
function shownWindow(w: TextWindow): string {
  const at = (offset: number) => positionIn(w.value, { line: 0, col: 0 }, offset);
  const [anchor, head] = w.direction === 'backward' ? [w.selectionEnd, w.selectionStart] : [w.selectionStart, w.selectionEnd];
  const selection: Selection = { anchor: at(anchor), head: at(head) };
  return formatCaret(w.value, selection);
}

function windowOf(marked: string): TextWindow {
  const { text, selection } = parseCaret(marked);
  return windowAround(source(text), selection);
}

describe('the window of text around the caret', () => {
  it('holds a short note whole, with the selection in place and its direction kept', () => {
    for (const marked of ['|', 'ab|c', '- [ ] task|\nnext', '^one\ntw|o', 'on|e\ntwo^', 'a😀|b']) {
      const w = windowOf(marked);
      expect(shownWindow(w), marked).toBe(marked);
      expect(w.start).toEqual({ line: 0, col: 0 });
    }
  });

  it('spans the caret’s page of lines and the pages on either side', () => {
    const lines = Array.from({ length: 100 }, (_, i) => `line ${i}`);
    const text = lines.join('\n');
    const cases: [number, number, number][] = [
      // caret line, first line, last line
      [0, 0, 2 * PAGE_LINES - 1],
      [PAGE_LINES + 3, 0, 3 * PAGE_LINES - 1],
      [55, 40, 69],
      [59, 40, 69],
      [99, 80, 99],
    ];
    for (const [line, first, last] of cases) {
      const w = windowAround(source(text), { anchor: { line, col: 2 }, head: { line, col: 2 } });
      expect(w.start, `caret on ${line}`).toEqual({ line: first, col: 0 });
      expect(w.value).toBe(lines.slice(first, last + 1).join('\n'));
      expect(positionIn(w.value, w.start, w.selectionEnd)).toEqual({ line, col: 2 });
    }
  });

  it('clips a selection that reaches outside the window to its edge', () => {
    const text = Array.from({ length: 100 }, (_, i) => `l${i}`).join('\n');
    const w = windowAround(source(text), { anchor: { line: 0, col: 1 }, head: { line: 75, col: 1 } });
    expect(w.start.line).toBe(60);
    expect(w.selectionStart).toBe(0);
    expect(positionIn(w.value, w.start, w.selectionEnd)).toEqual({ line: 75, col: 1 });
    expect(w.direction).toBe('forward');
    const back = windowAround(source(text), { anchor: { line: 99, col: 0 }, head: { line: 5, col: 0 } });
    expect(back.selectionEnd).toBe(back.value.length);
    expect(back.direction).toBe('backward');
  });

  it('keeps to its line budget on a long line, never splitting a surrogate pair', () => {
    // The letters at both ends put both edges of the budget inside a pair.
    const long = 'x' + '😀'.repeat(LINE_BUDGET) + 'ab' + '😀'.repeat(LINE_BUDGET) + 'y';
    const caret = { line: 1, col: 2 * LINE_BUDGET + 2 };
    const w = windowAround(source(`before\n${long}\nafter`), { anchor: caret, head: caret });
    expect(w.value.length).toBeLessThanOrEqual(2 * LINE_BUDGET);
    expect(w.start.line).toBe(1);
    expect(caret.col - w.start.col).toBeLessThanOrEqual(LINE_BUDGET);
    expect(w.value.codePointAt(0)).toBe(0x1f600);
    expect(w.value.endsWith('😀')).toBe(true);
    expect(positionIn(w.value, w.start, w.selectionStart)).toEqual(caret);
  });

  it('keeps its text on a long line while letters are typed at the caret, as the area shows them', () => {
    let line = 'lorem ipsum '.repeat(2_000);
    let caret = { line: 0, col: 12_345 };
    let w = windowAround(source(line), { anchor: caret, head: caret });
    let moved = 0;
    for (let i = 0; i < 40; i++) {
      // The area holds the old window with the letter put in at its caret.
      const shown = w.value.slice(0, w.selectionStart) + 'k' + w.value.slice(w.selectionStart);
      line = line.slice(0, caret.col) + 'k' + line.slice(caret.col);
      caret = { line: 0, col: caret.col + 1 };
      w = windowAround(source(line), { anchor: caret, head: caret });
      if (w.value !== shown) moved++;
    }
    expect(moved).toBeLessThanOrEqual(1);
  });

  it('takes whole neighbouring lines only while they fit the budget', () => {
    const big = 'x'.repeat(SIDE_BUDGET);
    const w = windowOf(`${big}\nsmall\nca|ret\nnext\n${big}`);
    expect(w.value).toBe('small\ncaret\nnext');
    expect(w.start).toEqual({ line: 1, col: 0 });
  });
});

describe('reading back an edit of the window', () => {
  // held text with its selection -> the area's text with its caret after the edit -> [from, to, text]
  const cases: [string, string, [number, number, string] | null][] = [
    ['ab|c', 'abx|c', [2, 2, 'x']],
    // A repeated letter goes where the caret was, not after its twin.
    ['x|ab', 'xa|ab', [1, 1, 'a']],
    ['a|a', 'aa|a', [1, 1, 'a']],
    // Typing over a selection replaces all of it, even with the same letter.
    ['a^bc|d', 'ax|d', [1, 3, 'x']],
    ['a^b|b', 'ab|b', [1, 2, 'b']],
    // An input method corrects the word before the caret.
    ['hello wrld|', 'hello world|', [7, 10, 'orld']],
    ['ab|', 'a|', [1, 2, '']],
    ['a|bc', 'a|c', [1, 2, '']],
    ['a😀|b', 'a😃|b', [1, 3, '😃']],
    ['ab|', 'ab|', null],
    ['one\n|two', 'one|two', [3, 4, '']],
  ];
  it.each(cases)('%j becoming %j', (heldMarked, valueMarked, expected) => {
    const held = parseCaret(heldMarked);
    const w = windowAround(source(held.text), held.selection);
    const value = parseCaret(valueMarked);
    const caret = value.text.split('\n').slice(0, value.selection.head.line).join('\n').length + (value.selection.head.line > 0 ? 1 : 0) + value.selection.head.col;
    const edit = editBetween(w.value, w.selectionStart, w.selectionEnd, value.text, caret);
    expect(edit === null ? null : [edit.from, edit.to, edit.text]).toEqual(expected);
  });
});
