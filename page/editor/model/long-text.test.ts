import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { LineModel } from './line-model';
import { CHUNK_MAX, LONG_LINE_LENGTH, LongText } from './long-text';
import { countWords, TextStats } from './text-stats';
import { TextBuffer } from './text-buffer';

const seed = Number(process.env.FC_SEED ?? 20261217);

function chunkLengths(text: LongText): number[] {
  return Array.from({ length: text.chunkCount }, (_, i) => text.chunk(i).length);
}

function expectChunksSound(text: LongText): void {
  const lengths = chunkLengths(text);
  expect(lengths.every((n) => n > 0 && n <= CHUNK_MAX)).toBe(true);
  expect(lengths.reduce((a, b) => a + b, 0)).toBe(text.length);
  // Small chunks are joined where they fit, so there are never many more chunks than the text needs.
  expect(text.chunkCount).toBeLessThanOrEqual(Math.ceil((3 * text.length) / CHUNK_MAX) + 2);
}

// Pieces that land inside one chunk, across several, or are long enough to be chunks themselves.
const PIECES = ['', 'k', ' ', 'ab cd', '😀', 'x'.repeat(3_000), 'y '.repeat(9_000), 'z'.repeat(40_000)];
const piece = fc.array(fc.constantFrom(...PIECES), { maxLength: 3 }).map((p) => p.join(''));

describe('LongText', () => {
  it('reads and edits as the same text held in one string', () => {
    const edit = fc.record({ at: fc.nat(), len: fc.oneof(fc.nat({ max: 20 }), fc.nat({ max: 60_000 })), text: piece });
    fc.assert(
      fc.property(fc.constantFrom(40_000, 100_003, 250_000), fc.array(edit, { minLength: 1, maxLength: 25 }), fc.array(fc.tuple(fc.nat(), fc.nat({ max: 70_000 })), { maxLength: 6 }), (size, edits, reads) => {
        let plain = Array.from({ length: size }, (_, i) => String.fromCharCode(97 + (i % 23))).join('');
        let long = LongText.from(plain);
        for (const e of edits) {
          const from = e.at % (plain.length + 1);
          const to = Math.min(plain.length, from + e.len);
          plain = plain.slice(0, from) + e.text + plain.slice(to);
          long = long.replace(from, to, e.text);
          expect(long.length).toBe(plain.length);
          expectChunksSound(long);
          for (const [a, n] of reads) {
            const start = a % (plain.length + 1);
            expect(long.slice(start, start + n)).toBe(plain.slice(start, start + n));
            expect(long.charCodeAt(start)).toBe(plain.charCodeAt(start));
            const sub = long.sub(start, start + n);
            expect(sub.toString()).toBe(plain.slice(start, start + n));
          }
        }
        expect(long.toString()).toBe(plain);
      }),
      { seed, numRuns: 30 },
    );
  });

  it('shares the chunks an edit does not touch', () => {
    const before = LongText.from('a'.repeat(1_000_000));
    const after = before.replace(500_000, 500_000, 'k');
    const kept = new Set(Array.from({ length: before.chunkCount }, (_, i) => before.chunk(i)));
    const shared = Array.from({ length: after.chunkCount }, (_, i) => after.chunk(i)).filter((c) => kept.has(c)).length;
    expect(after.chunkCount - shared).toBeLessThanOrEqual(3);
  });
});

describe('TextBuffer with long lines', () => {
  it('edits, undoes, classifies and counts exactly as on plain strings', () => {
    // A line past LONG_LINE_LENGTH on either side of short ones, with Markdown that a chunk boundary could split.
    const longLine = (c: string) => `${c} ` + '**b** [l](u) `c` '.repeat(Math.ceil(LONG_LINE_LENGTH / 17) + 5);
    const doc = fc.array(fc.constantFrom(longLine('#'), longLine('-'), longLine('```'), 'short', '| a | b |', '|---|---|', ''), { minLength: 1, maxLength: 6 });
    const edit = fc.record({
      at: fc.nat(),
      len: fc.oneof(fc.constant(0), fc.nat({ max: 10 }), fc.nat({ max: 80_000 })),
      text: fc.array(fc.constantFrom('k', ' ', '\n', '|', '# ', '```', 'w '.repeat(20_000)), { maxLength: 3 }).map((p) => p.join('')),
    });
    fc.assert(
      fc.property(doc, fc.array(edit, { minLength: 1, maxLength: 12 }), (lines, edits) => {
        let plain = lines.join('\n');
        const buffer = new TextBuffer(plain);
        const model = new LineModel(buffer);
        const stats = new TextStats(buffer.getLines(), (line) => buffer.getLineText(line));
        stats.countSome(Infinity);
        const undo: { range: { from: { line: number; col: number }; to: { line: number; col: number } }; text: string }[] = [];
        for (const e of edits) {
          const from = e.at % (plain.length + 1);
          const to = Math.min(plain.length, from + e.len);
          plain = plain.slice(0, from) + e.text + plain.slice(to);
          const result = buffer.apply({ range: { from: buffer.offsetToPosition(from), to: buffer.offsetToPosition(to) }, text: e.text });
          model.update(buffer, result.dirtyFromLine, result.dirtyToLine, result.lineDelta);
          stats.applyEdit(buffer.getLines(), result);
          undo.push(result.inverseChanges[0]);
          expect(buffer.getText()).toBe(plain);
          const split = plain.split('\n');
          expect(buffer.getLines()).toEqual(split);
          split.forEach((text, i) => {
            expect(buffer.getLineText(i).length).toBe(text.length);
            expect(buffer.getLineText(i) instanceof LongText).toBe(text.length > LONG_LINE_LENGTH);
            expect(buffer.getLineText(i).slice(text.length >> 1, (text.length >> 1) + 40)).toBe(text.slice(text.length >> 1, (text.length >> 1) + 40));
          });
          expect(stats.totalChars).toBe(plain.length);
        }
        const fresh = new LineModel(new TextBuffer(plain));
        for (let i = 0; i < fresh.lineCount; i++) {
          const a = model.getLine(i);
          const b = fresh.getLine(i);
          expect([a.kind, a.contentStartCol, a.headingLevel, a.codeLang]).toEqual([b.kind, b.contentStartCol, b.headingLevel, b.codeLang]);
        }
        expect(model.getTables()).toEqual(fresh.getTables());
        stats.countSome(Infinity);
        expect(stats.totalWords).toBe(plain.split('\n').reduce((sum, line) => sum + countWords(line), 0));
        const original = lines.join('\n');
        for (const inverse of undo.reverse()) buffer.apply(inverse);
        expect(buffer.getText()).toBe(original);
      }),
      { seed, numRuns: 40 },
    );
  });

  it('keeps a counted long line exact while it is typed in, without counting it again', () => {
    const buffer = new TextBuffer('word '.repeat(20_000));
    const stats = new TextStats(buffer.getLines(), (line) => buffer.getLineText(line));
    stats.countSome(Infinity);
    for (const [col, text] of [[50_000, 'x'], [50_001, ' '], [0, ' '], [99_999, 'yy'], [3, '']] as const) {
      stats.applyEdit(buffer.getLines(), buffer.apply({ range: { from: { line: 0, col }, to: { line: 0, col: text === '' ? col + 2 : col } }, text }));
      expect(stats.pending).toBe(false);
      expect(stats.totalWords).toBe(countWords(buffer.getText()));
    }
  });
});
