import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { drawnSpan, MAX_DRAWN_CHARS, sliceEnds } from './long-line';

const seed = Number(process.env.FC_SEED ?? 20261217);

function slices(text: string, from: number, to: number, caret: number): string[] {
  const out: string[] = [];
  let start = from;
  for (const end of sliceEnds(text, from, to, caret)) {
    out.push(text.slice(start, end));
    start = end;
  }
  return out;
}

/** Long texts: words, runs without spaces, periodic markup. */
const longText = fc
  .record({ unit: fc.constantFrom('lorem ipsum ', '[', '`a', '*_**__~~==', 'abc😀', 'x'), count: fc.integer({ min: 2_000, max: 20_000 }) })
  .map(({ unit, count }) => unit.repeat(Math.ceil(count / unit.length)));

describe('slices of a long line', () => {
  it('tile the drawn part, and a keystroke at the caret changes only the slices around it', () => {
    fc.assert(
      fc.property(longText, fc.double({ min: 0, max: 1, noNaN: true }), fc.constantFrom('k', ' ', '😀'), (text, where, typed) => {
        const caret = Math.floor(where * text.length);
        const before = slices(text, 0, text.length, caret);
        expect(before.join('')).toBe(text);
        expect(Math.max(...before.map((s) => s.length))).toBeLessThanOrEqual(8_002);
        const after = slices(text.slice(0, caret) + typed + text.slice(caret), 0, text.length + typed.length, caret + typed.length);
        const kept = new Set(before);
        // A typed space may add a cut, splitting that slice in two.
        expect(after.filter((s) => !kept.has(s)).length).toBeLessThanOrEqual(2);
      }),
      { seed, numRuns: 200 },
    );
  });

  it('draws about MAX_DRAWN_CHARS of a longer line around the caret, moving in steps', () => {
    const length = 10_000_000;
    expect(drawnSpan(5_000, 100)).toEqual({ from: 0, to: 5_000 });
    const span = drawnSpan(length, 5_000_000);
    expect(span.from).toBeLessThanOrEqual(5_000_000 - MAX_DRAWN_CHARS / 4);
    expect(span.to).toBeGreaterThanOrEqual(5_000_000 + MAX_DRAWN_CHARS / 4);
    expect(span.to - span.from).toBeLessThanOrEqual(2 * MAX_DRAWN_CHARS);
    // One character typed at the caret moves the end by one and the start not at all.
    expect(drawnSpan(length + 1, 5_000_001)).toEqual({ from: span.from, to: span.to + 1 });
    expect(drawnSpan(length, 0)).toEqual({ from: 0, to: expect.any(Number) });
  });
});
