import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { countWords, EAGER_COUNT_CHARS, TextStats } from './text-stats';
import { TextBuffer } from './text-buffer';

const seed = Number(process.env.FC_SEED ?? 20261217);

function exact(text: string) {
  const lines = text.split('\n');
  const words = lines.reduce((sum, line) => sum + countWords(line), 0);
  return { words, characters: text.length, lines: lines.length, readingMinutes: Math.max(1, Math.ceil(words / 220)) };
}

const PIECES = ['', 'a b', 'word', '  x  y ', '\n', '\n\n', 'ab '.repeat(1_500), 'z'.repeat(5_000)];

describe('TextStats', () => {
  it('counts a short text at once', () => {
    const stats = new TextStats(['one two', '', ' three ']);
    expect(stats.pending).toBe(false);
    expect(stats.snapshot()).toEqual({ words: 3, characters: 16, lines: 3, readingMinutes: 1 });
  });

  it('counts a long text in slices, knowing its length from the start', () => {
    const text = Array.from({ length: 5_000 }, (_, i) => `line ${i} has five words`).join('\n');
    expect(text.length).toBeGreaterThan(EAGER_COUNT_CHARS);
    const stats = new TextStats(text.split('\n'));
    expect(stats.pending).toBe(true);
    expect(stats.totalChars).toBe(text.length);
    let slices = 0;
    while (!stats.countSome(20_000)) slices++;
    expect(slices).toBeGreaterThan(3);
    expect(stats.snapshot()).toEqual(exact(text));
  });

  it('counts a line longer than a slice over several slices', () => {
    const line = 'a b '.repeat(100_000);
    const stats = new TextStats([line, 'c d']);
    let slices = 1;
    while (!stats.countSome(50_000)) slices++;
    expect(slices).toBeGreaterThanOrEqual(8);
    expect(stats.totalWords).toBe(200_002);
  });

  it('agrees with a recount after any edits, counted between edits or not', () => {
    const edit = fc.record({ at: fc.nat(), len: fc.nat({ max: 6_000 }), text: fc.array(fc.constantFrom(...PIECES), { maxLength: 3 }).map((p) => p.join('')), count: fc.boolean() });
    fc.assert(
      fc.property(fc.array(fc.constantFrom(...PIECES), { maxLength: 30 }), fc.array(edit, { maxLength: 10 }), (doc, edits) => {
        const buffer = new TextBuffer(doc.join(''));
        const stats = new TextStats(buffer.getLines());
        for (const e of edits) {
          const size = buffer.getText().length;
          const from = buffer.offsetToPosition(e.at % (size + 1));
          const to = buffer.offsetToPosition((e.at % (size + 1)) + e.len);
          const r = buffer.apply({ range: { from, to }, text: e.text });
          stats.update(buffer.getLines(), r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
          expect(stats.totalChars).toBe(buffer.getText().length);
          if (e.count) stats.countSome(e.len + 100);
        }
        stats.countSome(Infinity);
        expect(stats.pending).toBe(false);
        expect(stats.snapshot()).toEqual(exact(buffer.getText()));
      }),
      { seed, numRuns: 200 },
    );
  });
});
