import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { mergeThreeWay } from './merge';

const seed = Number(process.env.FC_SEED ?? 20261217);
const runs = Number(process.env.FC_RUNS ?? 1000);

const lines = (...l: string[]): string => l.join('\n');
const ten = Array.from({ length: 10 }, (_, i) => `line ${i + 1}`);
const withLine = (list: string[], index: number, line: string): string[] => list.map((l, i) => (i === index ? line : l));

describe('mergeThreeWay', () => {
  it.each<[string, string, string, string, string, boolean]>([
    ['equal sides', 'a', 'b', 'b', 'b', false],
    ['only remote changed', 'a', 'a', 'b', 'b', false],
    ['only local changed', 'a', 'b', 'a', 'b', false],
    [
      'different lines of equal counts',
      lines(...ten),
      lines(...withLine(ten, 1, 'local 2')),
      lines(...withLine(ten, 4, 'remote 5')),
      lines(...withLine(withLine(ten, 1, 'local 2'), 4, 'remote 5')),
      false,
    ],
    [
      'one line changed differently',
      lines(...ten),
      lines(...withLine(ten, 1, 'local 2')),
      lines(...withLine(ten, 1, 'remote 2')),
      lines(...withLine(ten, 1, 'remote 2')),
      true,
    ],
    ['a CR stays part of its line', 'a\r\nb', 'a\r\nB', 'A\nb', 'A\nB', false],
    ['appended at the end, inserted at the top', lines('a', 'b'), lines('a', 'b', 'end'), lines('top', 'a', 'b'), lines('top', 'a', 'b', 'end'), false],
    ['different inserts at one place, local first', lines('a', 'b'), lines('a', 'L', 'b'), lines('a', 'R1', 'R2', 'b'), lines('a', 'L', 'R1', 'R2', 'b'), false],
    ['overlapping blocks', lines('a', 'b', 'c', 'd'), lines('a', 'x', 'd'), lines('a', 'b', 'y', 'z', 'd'), lines('a', 'b', 'y', 'z', 'd'), true],
    ['a deletion and an edit of the same line', lines('a', 'b', 'c'), lines('a', 'c'), lines('a', 'B', 'c', 'd'), lines('a', 'B', 'c', 'd'), true],
    ['empty lines put in at both ends', 'x', lines('', 'x'), lines('x', ''), lines('', 'x', ''), false],
    ['empty lines put in at one place', lines('a', 'b'), lines('a', '', 'b'), lines('a', '', '', '', 'b'), lines('a', '', '', '', 'b'), false],
    ['an empty text and a line', '', lines('', 'l'), lines('r', ''), lines('r', '', 'l'), false],
    // The remote text already holds the local change (it reached the server
    // though its acknowledgement was lost) with more edits around it.
    ['remote holds the local insert, plus a line after', lines('p', 'q'), lines('p', 'X', 'q'), lines('p', 'X', 'q', 'r'), lines('p', 'X', 'q', 'r'), false],
    ['remote holds the local insert, plus a line before', lines('p', 'q'), lines('p', 'X', 'q'), lines('Z', 'p', 'X', 'q'), lines('Z', 'p', 'X', 'q'), false],
    ['remote holds the local insert, plus a line next to it', lines('p', 'q'), lines('p', 'X', 'q'), lines('p', 'X', 'Y', 'q'), lines('p', 'X', 'Y', 'q'), false],
    ['remote holds a changed line, plus a line after', lines('p', 'q', 's'), lines('p', 'q!', 's'), lines('p', 'q!', 's', 'r'), lines('p', 'q!', 's', 'r'), false],
    ['local holds the remote insert, plus a line after', lines('p', 'q'), lines('p', 'X', 'q', 'r'), lines('p', 'X', 'q'), lines('p', 'X', 'q', 'r'), false],
    // The same line next to lines the local side removed is not the local change.
    ['remote kept a line local replaced', lines('a', 'b', 'c'), lines('a', 'X', 'c'), lines('a', 'X', 'b', 'c', 'd'), lines('a', 'X', 'b', 'c', 'd'), true],
  ])('%s', (_name, base, local, remote, merged, hasConflict) => {
    expect(mergeThreeWay(base, local, remote)).toEqual({ merged, hasConflict });
  });

  it('merges equal line counts as each line alone would', () => {
    const line = fc.constantFrom('', 'a', 'b', '\r', 'a\r', '😀');
    const input = fc.integer({ min: 1, max: 10 }).chain((n) =>
      fc.tuple(...[0, 1, 2].map(() => fc.array(line, { minLength: n, maxLength: n }))),
    );
    fc.assert(
      fc.property(input, ([base, local, remote]) => {
        let merged: string[] | null = [];
        for (let i = 0; i < base.length && merged; i++) {
          if (local[i] === remote[i] || remote[i] === base[i]) merged.push(local[i]);
          else if (local[i] === base[i]) merged.push(remote[i]);
          else merged = null;
        }
        const result = mergeThreeWay(base.join('\n'), local.join('\n'), remote.join('\n'));
        // Where lines clash the hunks may still line up differently and merge; a conflict returns remote.
        if (merged) expect(result).toEqual({ merged: merged.join('\n'), hasConflict: false });
        else if (result.hasConflict) expect(result.merged).toBe(remote.join('\n'));
      }),
      { seed, numRuns: runs },
    );
  });

  // Lines are unique (a counter, with emoji around it) so that where a change
  // lies is never ambiguous.
  let serial = 0;
  const fresh = (n: number): string[] => Array.from({ length: n }, () => `😀 ${serial++} 👍🏽`);
  const splice = (list: string[], at: number, remove: number, insert: string[]): string[] => [
    ...list.slice(0, at),
    ...insert,
    ...list.slice(at + remove),
  ];
  const change = (length: number) =>
    fc.record({
      at: fc.integer({ min: 0, max: length }),
      remove: fc.integer({ min: 0, max: 3 }),
      insert: fc.integer({ min: 0, max: 3 }),
    });

  it('never duplicates a change the other side already holds', () => {
    const input = fc.integer({ min: 0, max: 12 }).chain((n) =>
      fc.tuple(fc.constant(n), change(n), fc.nat(), fc.integer({ min: 0, max: 3 }), fc.integer({ min: 0, max: 3 }), fc.boolean()),
    );
    fc.assert(
      fc.property(input, ([n, first, where, remove, insert, swap]) => {
        const base = fresh(n);
        const once = splice(base, first.at, Math.min(first.remove, n - first.at), fresh(first.insert + 1));
        const added = first.insert + 1;
        // A further change on top of the first, clear of its new lines.
        const before = first.at;
        const after = once.length - (first.at + added);
        const gaps = before + 1 + after + 1;
        let slot = where % gaps;
        let twice: string[];
        if (slot <= before) {
          const r = Math.min(remove, before - slot);
          twice = splice(once, slot, r, fresh(r + insert === 0 ? 1 : insert));
        } else {
          slot = first.at + added + (slot - before - 1);
          const r = Math.min(remove, once.length - slot);
          twice = splice(once, slot, r, fresh(r + insert === 0 ? 1 : insert));
        }
        const [local, remote] = swap ? [twice, once] : [once, twice];
        const result = mergeThreeWay(base.join('\n'), local.join('\n'), remote.join('\n'));
        expect(result).toEqual({ merged: twice.join('\n'), hasConflict: false });
      }),
      { seed, numRuns: runs },
    );
  });

  it('keeps both of two changes apart from each other', () => {
    const input = fc.integer({ min: 1, max: 12 }).chain((n) =>
      fc.tuple(fc.constant(n), change(n), change(n), fc.boolean()),
    );
    fc.assert(
      fc.property(input, ([n, a, b, swap]) => {
        const base = fresh(n);
        const [first, second] = a.at <= b.at ? [a, b] : [b, a];
        const firstRemove = Math.min(first.remove, n - first.at);
        // At least one base line stays between the two changes.
        if (first.at + firstRemove >= second.at) return;
        const secondRemove = Math.min(second.remove, n - second.at);
        if (firstRemove + first.insert === 0 || secondRemove + second.insert === 0) return;
        const firstLines = fresh(first.insert);
        const secondLines = fresh(second.insert);
        const one = splice(base, first.at, firstRemove, firstLines);
        const other = splice(base, second.at, secondRemove, secondLines);
        const both = splice(one, second.at - firstRemove + first.insert, secondRemove, secondLines);
        const [local, remote] = swap ? [other, one] : [one, other];
        const result = mergeThreeWay(base.join('\n'), local.join('\n'), remote.join('\n'));
        expect(result).toEqual({ merged: both.join('\n'), hasConflict: false });
      }),
      { seed, numRuns: runs },
    );
  });
  it('merges several changes on each side hunk by hunk, wherever they interleave', () => {
    // Up to six changes, each given to one side, with a base line left between neighbours.
    const input = fc.integer({ min: 6, max: 40 }).chain((n) =>
      fc.tuple(fc.constant(n), fc.array(fc.tuple(change(n), fc.boolean()), { minLength: 2, maxLength: 6 })),
    );
    fc.assert(
      fc.property(input, ([n, changes]) => {
        const base = fresh(n);
        const sorted = [...changes].sort((x, y) => x[0].at - y[0].at);
        const kept: { at: number; remove: number; lines: string[]; local: boolean }[] = [];
        let free = 0;
        for (const [c, local] of sorted) {
          if (c.at < free) continue;
          const remove = Math.min(c.remove, n - c.at);
          if (remove + c.insert === 0) continue;
          kept.push({ at: c.at, remove, lines: fresh(c.insert), local });
          free = c.at + remove + 1;
        }
        const apply = (which: (k: (typeof kept)[number]) => boolean): string[] => {
          let out = base;
          for (const k of [...kept].reverse()) if (which(k)) out = splice(out, k.at, k.remove, k.lines);
          return out;
        };
        const result = mergeThreeWay(base.join('\n'), apply((k) => k.local).join('\n'), apply((k) => !k.local).join('\n'));
        expect(result).toEqual({ merged: apply(() => true).join('\n'), hasConflict: false });
      }),
      { seed, numRuns: runs },
    );
  });

  it.each<[string, string[], string[], string[], string[] | null]>([
    ['far-apart edits that both change the line count', ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'], ['new', 'a', 'b', 'c', 'd', 'e', 'f', 'h'], ['a', 'b', 'c', 'D', 'e', 'f', 'g', 'h', 'end'], ['new', 'a', 'b', 'c', 'D', 'e', 'f', 'h', 'end']],
    ['one clash among changes apart', ['a', 'b', 'c', 'd', 'e', 'f'], ['top', 'a', 'b', 'L', 'd', 'e'], ['a', 'b', 'R', 'd', 'e', 'f', 'end'], null],
    ['the same change on both sides among others', ['a', 'b', 'c', 'd', 'e', 'f'], ['top', 'a', 'b', 'X', 'd', 'e', 'f'], ['a', 'b', 'X', 'd', 'e', 'f', 'end'], ['top', 'a', 'b', 'X', 'd', 'e', 'f', 'end']],
    ['repeated lines around the changes', ['-', 'x', '-', 'x', '-', 'x', '-'], ['-', 'x', '+', '-', 'x', '-', 'x', '-'], ['-', 'x', '-', 'x', '-', 'x'], ['-', 'x', '+', '-', 'x', '-', 'x']],
  ])('hunk by hunk: %s', (_name, base, local, remote, merged) => {
    const result = mergeThreeWay(base.join('\n'), local.join('\n'), remote.join('\n'));
    expect(result).toEqual(merged ? { merged: merged.join('\n'), hasConflict: false } : { merged: remote.join('\n'), hasConflict: true });
  });
});
