import { describe, expect, it } from 'vitest';
import { LongText } from '../model/long-text';
import { planSmartEnter } from './smart-enter';
import type { LineSource } from './caret-motion';
import type { LineKinds } from './smart-enter';

/** A note of one long line that may be read around a column but never copied whole. */
function longLine(text: string): LineSource {
  const line = LongText.from(text);
  return {
    lineCount: 1,
    getLine: () => {
      throw new Error('the whole line was copied');
    },
    getLineText: () => line,
  };
}

function kinds(kind: string): LineKinds {
  return { getLine: () => ({ kind }), getTableAtLine: () => null };
}

describe('smart Enter on a long line', () => {
  it('breaks a plain line without copying it', () => {
    const text = 'lorem ipsum '.repeat(10_000);
    const caret = { line: 0, col: 60_000 };
    expect(planSmartEnter(longLine(text), kinds('paragraph'), caret)).toEqual({ kind: 'edit', from: caret, to: caret, text: '\n', caret: { line: 1, col: 0 } });
  });
});
