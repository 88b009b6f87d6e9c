import { bench, describe } from 'vitest';
import { editBetween, windowAround } from './accessible-text';

// The work the input area's text adds to a keystroke: the window around the
// caret built at every drawing, and the edit read back from a typed key.

const lines = Array.from({ length: 10_000 }, (_, i) => (i % 25 === 0 ? `# Part ${i}` : `line ${i} of the note with some **bold** text`));
const source = { lineCount: lines.length, getLineText: (i: number) => lines[i] };
const caret = { line: 5_001, col: 7 };
const long = 'word '.repeat(200_000);
const longSource = { lineCount: 1, getLineText: () => long };
const longCaret = { line: 0, col: 500_000 };

describe('the text shown to assistive technology', () => {
  bench('window around the caret, 10,000-line note', () => {
    windowAround(source, { anchor: caret, head: caret });
  });
  bench('window around the caret, 1 MB line', () => {
    windowAround(longSource, { anchor: longCaret, head: longCaret });
  });
  const held = windowAround(source, { anchor: caret, head: caret });
  const typed = held.value.slice(0, held.selectionStart) + 'x' + held.value.slice(held.selectionEnd);
  bench('edit read back after one typed key', () => {
    editBetween(held.value, held.selectionStart, held.selectionEnd, typed, held.selectionStart + 1);
  });
});
