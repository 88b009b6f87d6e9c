import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { diffLines, ESTIMATED_LINE_HEIGHT, HeightMap } from './virtual-lines';

type Step = { kind: 'set'; line: number; height: number } | { kind: 'splice'; from: number; removed: number; inserted: number };

const step: fc.Arbitrary<Step> = fc.oneof(
  fc.record({ kind: fc.constant('set' as const), line: fc.nat(80), height: fc.integer({ min: 0, max: 400 }) }),
  fc.record({ kind: fc.constant('splice' as const), from: fc.nat(80), removed: fc.nat(10), inserted: fc.nat(10) }),
);

describe('HeightMap', () => {
  it('keeps offsets, totals and the line at an offset equal to a plain list of heights', () => {
    fc.assert(
      fc.property(fc.integer({ min: 1, max: 60 }), fc.array(step, { maxLength: 40 }), (count, steps) => {
        const map = new HeightMap(count);
        let model = new Array<number>(count).fill(ESTIMATED_LINE_HEIGHT);
        for (const s of steps) {
          if (s.kind === 'set') {
            if (s.line < model.length) model[s.line] = s.height;
            map.set(s.line, s.height);
          } else {
            const from = Math.min(s.from, model.length);
            const removed = Math.min(s.removed, model.length - from);
            // Lines replaced one for one keep their old heights as estimates until measured again.
            if (removed !== s.inserted) {
              model = [...model.slice(0, from), ...new Array<number>(s.inserted).fill(ESTIMATED_LINE_HEIGHT), ...model.slice(from + removed)];
            }
            map.splice(from, removed, s.inserted);
          }
        }
        expect(map.count).toBe(model.length);
        let offset = 0;
        for (let i = 0; i < model.length; i++) {
          expect(map.offsetOf(i)).toBeCloseTo(offset);
          if (model[i] > 0) {
            expect(map.lineAt(offset)).toBe(i);
            expect(map.lineAt(offset + model[i] - 0.5)).toBe(i);
          }
          offset += model[i];
        }
        expect(map.total).toBeCloseTo(offset);
        if (model.length > 0) expect(map.lineAt(offset + 1000)).toBe(model.length - 1);
      }),
      { seed: Number(process.env.FC_SEED ?? 20261217), verbose: true },
    );
  });

  it('keeps a measured height with its line when lines are inserted above', () => {
    const map = new HeightMap(5);
    map.set(3, 120);
    map.splice(1, 0, 2);
    expect(map.heightOf(5)).toBe(120);
    expect(map.isMeasured(5)).toBe(true);
    expect(map.isMeasured(1)).toBe(false);
  });
});

describe('diffLines', () => {
  it.each([
    [['a', 'b', 'c'], ['a', 'x', 'y', 'c'], { from: 1, removed: 1, inserted: 2 }],
    [['a', 'b'], ['a', 'b', 'b'], { from: 2, removed: 0, inserted: 1 }],
    [['a', 'b', 'c'], ['c'], { from: 0, removed: 2, inserted: 0 }],
    [['a'], ['a'], { from: 1, removed: 0, inserted: 0 }],
  ])('%j to %j', (before, after, splice) => {
    expect(diffLines(before, after)).toEqual(splice);
  });
});
