import { describe, expect, it } from 'vitest';
import { LongText } from '../model/long-text';
import type { LineSource } from './caret-motion';
import { pressUnit, wordSelectionAt } from './press-selection';

describe('the word a double press selects', () => {
  const long = 'x'.repeat(2_000);
  // line (read as a LongText, so that only a stretch of it is made a string), column -> selected [from, to)
  const cases: [string, string, number, [number, number]][] = [
    ['a word in the middle of a long line', `${'lorem ipsum '.repeat(5_000)}`, 30_003, [30_000, 30_005]],
    ['a word longer than the stretch read at first', `a ${long} b`, 1_000, [2, 2_002]],
    ['a long word at the line start', `${long} b`, 1_500, [0, 2_000]],
    ['a long word at the line end', `b ${long}`, 1_500, [2, 2_002]],
    ['the word before a column after it', `${'lorem ipsum '.repeat(100)}end.`, 1_203, [1_200, 1_203]],
  ];
  it.each(cases)('%s', (_, line, col, [from, to]) => {
    const sel = wordSelectionAt(LongText.from(line), { line: 3, col });
    expect(sel).toEqual({ anchor: { line: 3, col: from }, head: { line: 3, col: to } });
    // The same as segmenting the whole line.
    expect(wordSelectionAt(line, { line: 3, col })).toEqual(sel);
  });

  it('selects nothing at a column between words', () => {
    expect(wordSelectionAt(LongText.from(`${'a '.repeat(1_000)}  ,  ${'b '.repeat(1_000)}`), { line: 0, col: 2_002 })).toEqual({ anchor: { line: 0, col: 2_002 }, head: { line: 0, col: 2_002 } });
  });

  it('reads a long line only around the press, for a word or the whole line', () => {
    const line = LongText.from('lorem ipsum '.repeat(10_000));
    const src: LineSource = {
      lineCount: 1,
      getLine: () => {
        throw new Error('the whole line was copied');
      },
      getLineText: () => line,
    };
    expect(pressUnit(src, { line: 0, col: 60_001 }, 2)).toEqual({ from: { line: 0, col: 60_000 }, to: { line: 0, col: 60_005 } });
    expect(pressUnit(src, { line: 0, col: 60_001 }, 3)).toEqual({ from: { line: 0, col: 0 }, to: { line: 0, col: 120_000 } });
  });
});
