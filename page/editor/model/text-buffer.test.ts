import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { nextCodePointBoundary, prevCodePointBoundary, snapToCodePointBoundary, splitsSurrogatePair } from './code-point';
import { comparePositions, normalizeLineEndings } from './position';
import { TextBuffer } from './text-buffer';
import type { TextEdit } from './text-buffer';

const seed = Number(process.env.FC_SEED ?? 20261217);
const at = (line: number, col: number) => ({ line, col });

describe('TextBuffer', () => {
  it('splits text into lines after normalising line endings', () => {
    const empty = new TextBuffer();
    expect(empty.getLines()).toEqual(['']);
    expect(empty.getText()).toBe('');
    expect(new TextBuffer('a\r\nb\rc').getLines()).toEqual(['a', 'b', 'c']);
    expect(new TextBuffer('a\n').getLines()).toEqual(['a', '']);
    expect(normalizeLineEndings('\r\r\n\n')).toBe('\n\n\n');
  });

  it('fails on a line index outside the text', () => {
    const buffer = new TextBuffer('a\nb');
    expect(() => buffer.getLine(2)).toThrow(new RangeError('Line index 2 out of bounds (0..1)'));
    expect(() => buffer.getLineLength(-1)).toThrow(RangeError);
  });

  it('converts between positions and offsets', () => {
    const buffer = new TextBuffer('ab\ncd\n\ne');
    expect(buffer.offsetToPosition(-5)).toEqual(at(0, 0));
    expect(buffer.offsetToPosition(2)).toEqual(at(0, 2));
    expect(buffer.offsetToPosition(3)).toEqual(at(1, 0));
    expect(buffer.offsetToPosition(6)).toEqual(at(2, 0));
    expect(buffer.offsetToPosition(99)).toEqual(at(3, 1));
    expect(buffer.positionToOffset(at(3, 1))).toBe(8);
    expect(buffer.positionToOffset(at(9, 9))).toBe(8);
    expect(buffer.clampPosition(at(99, 99))).toEqual(at(3, 1));
    expect(buffer.clampPosition(at(-1, -1))).toEqual(at(0, 0));
    expect(buffer.getRangeText({ from: at(1, 1), to: at(0, 1) })).toBe('b\nc');
  });

  it('inserts lines and reports the exact inverse', () => {
    const buffer = new TextBuffer('ab');
    const r = buffer.apply({ range: { from: at(0, 1), to: at(0, 1) }, text: 'x\r\ny' });
    expect(buffer.getLines()).toEqual(['ax', 'yb']);
    expect(r).toEqual({
      version: 1,
      changes: [{ range: { from: at(0, 1), to: at(0, 1) }, text: 'x\ny' }],
      inverseChanges: [{ range: { from: at(0, 1), to: at(1, 1) }, text: '' }],
      dirtyFromLine: 0,
      dirtyToLine: 1,
      lineDelta: 1,
    });
  });

  it('orders a backwards range and clamps both ends', () => {
    const a = new TextBuffer('abc\ndef');
    const b = new TextBuffer('abc\ndef');
    const ra = a.apply({ range: { from: at(1, 0), to: at(0, 2) }, text: '' });
    const rb = b.apply({ range: { from: at(0, 2), to: at(1, 0) }, text: '' });
    expect(a.getText()).toBe('abdef');
    expect(ra).toEqual(rb);
    expect(ra.inverseChanges[0].text).toBe('c\n');
    const c = new TextBuffer('abc');
    c.apply({ range: { from: at(-3, -3), to: at(7, 99) }, text: 'z' });
    expect(c.getText()).toBe('z');
  });

  it('counts versions: every non-empty call, none for an empty list', () => {
    const buffer = new TextBuffer('a');
    expect(buffer.apply({ range: { from: at(0, 0), to: at(0, 0) }, text: '' }).version).toBe(1);
    expect(buffer.apply([])).toEqual({ version: 1, changes: [], inverseChanges: [], dirtyFromLine: 0, dirtyToLine: 0, lineDelta: 0 });
    const reset = buffer.reset('x\ny\nz');
    expect(reset).toMatchObject({ version: 2, dirtyFromLine: 0, dirtyToLine: 2, lineDelta: 2 });
    expect(buffer.getText()).toBe('x\ny\nz');
  });

  it('applies a list of edits whose inverses restore the text together', () => {
    const buffer = new TextBuffer('one\ntwo\nthree');
    const edits: TextEdit[] = [
      { range: { from: at(2, 0), to: at(2, 2) }, text: 'T\nH' },
      { range: { from: at(0, 1), to: at(1, 1) }, text: 'N\n\nW' },
      { range: { from: at(1, 2), to: at(1, 3) }, text: 'O' },
    ];
    const r = buffer.apply(edits);
    expect(buffer.getText()).toBe('oN\n\nWwO\nT\nHree');
    expect(r.changes.map((c) => c.range.from)).toEqual([at(0, 1), at(1, 2), at(2, 0)]);
    expect(r.dirtyFromLine).toBe(0);
    expect(r.dirtyToLine).toBe(4);
    expect(r.lineDelta).toBe(2);
    buffer.apply(r.inverseChanges);
    expect(buffer.getText()).toBe('one\ntwo\nthree');
  });

  it('replaces exactly the range and keeps the inverse exact for any single edit', () => {
    fc.assert(
      fc.property(text(), fc.nat(), fc.nat(), text(), (initial, a, b, inserted) => {
        const buffer = new TextBuffer(initial);
        const before = buffer.getText();
        const [lo, hi] = [a % (before.length + 1), b % (before.length + 1)].sort((x, y) => x - y);
        const r = buffer.apply({ range: { from: buffer.offsetToPosition(hi), to: buffer.offsetToPosition(lo) }, text: inserted });
        expect(buffer.getText()).toBe(before.slice(0, lo) + normalizeLineEndings(inserted) + before.slice(hi));
        expect(buffer.lineCount - r.lineDelta).toBe(before.split('\n').length);
        buffer.apply(r.inverseChanges);
        expect(buffer.getText()).toBe(before);
      }),
      { seed, numRuns: 500 },
    );
  });

  it('applies random lists of edits and undoes them with the list of inverses', () => {
    fc.assert(
      fc.property(text(), fc.array(fc.tuple(fc.nat(), fc.nat({ max: 3 }), text()), { maxLength: 5 }), (initial, edits) => {
        const buffer = new TextBuffer(initial);
        const before = buffer.getText();
        // Non-overlapping offset ranges with distinct starts (the order of
        // two insertions at one place is the caller's), then shuffled.
        const ranges: [number, number, string][] = [];
        let at = 0;
        for (const [gap, len, insert] of edits) {
          const previous = ranges[ranges.length - 1];
          const from = at + (gap % 4) + (previous && previous[0] === at + (gap % 4) ? 1 : 0);
          if (from > before.length) break;
          const to = Math.min(before.length, from + len);
          ranges.push([from, to, insert]);
          at = to;
        }
        const shuffled = ranges.map((r, i) => ({ r, key: (i * 7) % 5 })).sort((x, y) => x.key - y.key).map((x) => x.r);
        let expected = before;
        for (const [from, to, insert] of ranges.slice().reverse()) expected = expected.slice(0, from) + normalizeLineEndings(insert) + expected.slice(to);
        const r = buffer.apply(shuffled.map(([from, to, insert]) => ({ range: { from: buffer.offsetToPosition(from), to: buffer.offsetToPosition(to) }, text: insert })));
        expect(buffer.getText()).toBe(expected);
        expect(buffer.getText()).toBe(buffer.getLines().join('\n'));
        expect(buffer.lineCount - r.lineDelta).toBe(before.split('\n').length);
        buffer.apply(r.inverseChanges);
        expect(buffer.getText()).toBe(before);
        buffer.apply(r.changes);
        expect(buffer.getText()).toBe(expected);
      }),
      { seed, numRuns: 500 },
    );
  });

  it('keeps the whole text it handed out in step with later edits, long lines included', () => {
    const long = 'x'.repeat(40_000);
    const buffer = new TextBuffer(`a\n${long}\nb`);
    expect(buffer.getText()).toBe(`a\n${long}\nb`);
    const edits: TextEdit[] = [
      { range: { from: at(1, 5), to: at(1, 5) }, text: 'typed' },
      { range: { from: at(0, 1), to: at(1, 3) }, text: '\r\nsplit\n' },
      [{ range: { from: at(0, 0), to: at(0, 0) }, text: '>' }, { range: { from: at(2, 10), to: at(2, 20) }, text: '' }],
    ].flat();
    for (const edit of edits) {
      buffer.apply(edit);
      expect(buffer.getText()).toBe(buffer.getLines().join('\n'));
    }
    buffer.reset('all');
    expect(buffer.getText()).toBe('all');
  });

  it('steps over whole code points and line breaks', () => {
    const buffer = new TextBuffer('a😀\n👍🏽');
    expect(buffer.positionAfter(at(0, 1))).toEqual(at(0, 3));
    expect(buffer.positionAfter(at(0, 2))).toEqual(at(0, 3));
    expect(buffer.positionAfter(at(0, 3))).toEqual(at(1, 0));
    expect(buffer.positionBefore(at(0, 3))).toEqual(at(0, 1));
    expect(buffer.positionBefore(at(0, 2))).toEqual(at(0, 1));
    expect(buffer.positionBefore(at(1, 0))).toEqual(at(0, 3));
    expect(buffer.positionBefore(at(0, 0))).toEqual(at(0, 0));
    expect(buffer.positionAfter(at(1, 4))).toEqual(at(1, 4));
  });
});

describe('code point boundaries', () => {
  it.each([
    ['a😀b', 1, 3, 0],
    ['a😀b', 2, 3, 1],
    ['a😀b', 3, 4, 1],
    ['😀😀', 2, 4, 0],
    ['\ud800x', 0, 1, 0],
    ['x\udc00', 2, 2, 1],
    ['', 0, 0, 0],
  ])('%j at %i: next %i, previous %i', (text, col, next, prev) => {
    expect(nextCodePointBoundary(text, col)).toBe(next);
    expect(prevCodePointBoundary(text, col)).toBe(prev);
  });

  it('never stops inside a pair when stepping through random text', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'grapheme-composite', maxLength: 20 }), (s) => {
        for (let col = 0; col < s.length; col = nextCodePointBoundary(s, col)) expect(splitsSurrogatePair(s, col)).toBe(false);
        for (let col = s.length; col > 0; col = prevCodePointBoundary(s, col)) expect(splitsSurrogatePair(s, col)).toBe(false);
      }),
      { seed, numRuns: 300 },
    );
    expect(snapToCodePointBoundary('a😀', 2)).toBe(1);
    expect(snapToCodePointBoundary('a😀', 2, true)).toBe(3);
    expect(comparePositions(at(1, 0), at(0, 9))).toBeGreaterThan(0);
  });
});

function text(): fc.Arbitrary<string> {
  return fc.array(fc.constantFrom('a', 'b', '\n', '\r\n', '\r', '😀', ' ', 'é'), { maxLength: 12 }).map((p) => p.join(''));
}
