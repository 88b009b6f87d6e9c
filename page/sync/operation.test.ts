import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  applyOperation,
  composeOperations,
  diffToOperation,
  isIdentityOperation,
  isTextOperation,
  operationFromEdit,
  operationTouches,
  transformOffset,
  transformOperations,
  type OperationComponent,
  type TextOperation,
} from './operation';

// Fixed by default so failures reproduce; FC_SEED picks another run. fast-check
// prints the seed and path of a failing case.
const seed = Number(process.env.FC_SEED ?? 20261217);
const runs = Number(process.env.FC_RUNS ?? 2000);
function check<T>(property: fc.IProperty<T>): void {
  fc.assert(property, { seed, numRuns: runs });
}

// Pieces chosen so that random cuts split surrogate pairs and emoji
// sequences; positions count UTF-16 code units, so that must be harmless.
const pieces = ['a', 'b', 'xy', '\n', ' ', '😀', '👍🏽', 'é', '\uD83D', '\uDE00', '🇩🇪'];
const text = fc.array(fc.constantFrom(...pieces), { maxLength: 24 }).map((p) => p.join(''));
const insertText = fc.array(fc.constantFrom(...pieces), { minLength: 1, maxLength: 3 }).map((p) => p.join(''));

interface Step {
  kind: 0 | 1 | 2;
  size: number;
  insert: string;
}
const steps = fc.array(
  fc.record({ kind: fc.constantFrom<0 | 1 | 2>(0, 1, 2), size: fc.integer({ min: 1, max: 8 }), insert: insertText }),
  { maxLength: 8 },
);

/**
 * An operation on a text of `length` units built from raw steps: not
 * canonical (neighbours of one kind, inserts after deletes) and sometimes
 * stopping before the end of the text.
 */
function rawOperation(length: number, list: Step[], cover: boolean): TextOperation {
  const op: TextOperation = [];
  let pos = 0;
  for (const step of list) {
    const n = Math.min(step.size, length - pos);
    if (step.kind === 0 && n > 0) {
      op.push(n);
      pos += n;
    } else if (step.kind === 1 && n > 0) {
      op.push({ d: n });
      pos += n;
    } else if (step.kind === 2) {
      op.push(step.insert);
    }
  }
  if (cover && pos < length) op.push(length - pos);
  return op;
}
const operationOn = (t: string): fc.Arbitrary<TextOperation> =>
  fc.tuple(steps, fc.boolean()).map(([list, cover]) => rawOperation(t.length, list, cover));

function kindOf(c: OperationComponent): string {
  return typeof c === 'number' ? 'retain' : typeof c === 'string' ? 'insert' : 'delete';
}

/** Fails unless `op` is in canonical form. */
function expectCanonical(op: TextOperation): void {
  op.forEach((c, i) => {
    if (typeof c === 'number') expect(c).toBeGreaterThan(0);
    else if (typeof c === 'string') expect(c.length).toBeGreaterThan(0);
    else expect(c.d).toBeGreaterThan(0);
    if (i > 0) {
      const prev = kindOf(op[i - 1]);
      expect(prev).not.toBe(kindOf(c));
      expect(prev === 'delete' && kindOf(c) === 'insert').toBe(false);
    }
  });
}

describe('operation properties', () => {
  it('transformed operations converge in both orders', () => {
    const input = text.chain((t) => fc.tuple(fc.constant(t), operationOn(t), operationOn(t)));
    check(
      fc.property(input, ([t, a, b]) => {
        const [a1, b1] = transformOperations(a, b);
        expect(applyOperation(applyOperation(t, b), a1)).toBe(applyOperation(applyOperation(t, a), b1));
        expectCanonical(a1);
        expectCanonical(b1);
      }),
    );
  });

  it('a composed operation has the effect of both in turn', () => {
    const input = text.chain((t) =>
      operationOn(t).chain((a) => fc.tuple(fc.constant(t), fc.constant(a), operationOn(applyOperation(t, a)))),
    );
    check(
      fc.property(input, ([t, a, b]) => {
        const ab = composeOperations(a, b);
        expect(applyOperation(t, ab)).toBe(applyOperation(applyOperation(t, a), b));
        expectCanonical(ab);
      }),
    );
  });

  it('transformOffset moves an offset as transformOperations moves an insert there', () => {
    const input = text.chain((t) => fc.tuple(fc.constant(t), operationOn(t), fc.integer({ min: 0, max: t.length })));
    check(
      fc.property(input, ([t, raw, x]) => {
        // Both walks agree on canonical operations, where an insert precedes a
        // delete at one position; every operation built here is canonical.
        const b = composeOperations(raw, []);
        // The marker never occurs in generated text. b goes first: an insert
        // of b at x stays before the marker, as transformOffset pushes x past it.
        const marker = '\u0000';
        const [, m1] = transformOperations(b, [x, marker]);
        const moved = applyOperation(applyOperation(t, b), m1).indexOf(marker);
        expect(transformOffset(x, b)).toBe(moved);
      }),
    );
  });

  it('diffToOperation turns the old text into the new one', () => {
    check(
      fc.property(text, text, (a, b) => {
        const op = diffToOperation(a, b);
        expect(applyOperation(a, op)).toBe(b);
        expectCanonical(op);
        expect(isIdentityOperation(op)).toBe(a === b);
      }),
    );
  });

  it('operations read back from JSON are valid and unchanged', () => {
    const input = text.chain((t) => operationOn(t));
    check(
      fc.property(input, (op) => {
        const canonical = composeOperations(op, []);
        const back: unknown = JSON.parse(JSON.stringify(canonical));
        expect(isTextOperation(back)).toBe(true);
        expect(back).toEqual(canonical);
      }),
    );
  });
});

describe('canonical form', () => {
  it.each<[string, TextOperation, TextOperation]>([
    ['delete then insert puts the insert first', [2, { d: 1 }, 'x'], [2, 'x', { d: 1 }]],
    ['insert, delete, insert joins the inserts', ['a', { d: 2 }, 'b'], ['ab', { d: 2 }]],
    ['sizes of one kind add up', [1, 2, { d: 1 }, { d: 2 }, 'a', 'b'], [3, 'ab', { d: 3 }]],
    ['zero sizes vanish', [0, '', { d: 0 }, 3], [3]],
  ])('%s', (_name, raw, canonical) => {
    // Composing with the identity rebuilds any operation component by component.
    expect(composeOperations(raw, [])).toEqual(canonical);
  });

  it('operationFromEdit builds retain, insert, delete, retain', () => {
    expect(operationFromEdit(10, 3, 2, 'xy')).toEqual([3, 'xy', { d: 2 }, 5]);
    expect(operationFromEdit(5, 0, 0, '')).toEqual([5]);
    expect(operationFromEdit(4, 4, 0, '😀')).toEqual([4, '😀']);
    expect(operationFromEdit(0, 0, 0, '')).toEqual([]);
  });
});

describe('applyOperation', () => {
  it.each<[string, string, TextOperation, string]>([
    ['keeps the rest past a short operation', 'hello world', [5, { d: 6 }, '!'], 'hello!'],
    ['keeps the text after the last component', 'hello world', [1, 'E', { d: 1 }], 'hEllo world'],
    ['returns the text for the identity', 'abc', [3], 'abc'],
    ['returns the text for an empty operation', 'abc', [], 'abc'],
    ['copies what there is past the end', 'ab', [9, 'c'], 'abc'],
    ['cuts a surrogate pair where told', '😀', [1, { d: 1 }, '\uDE03'], '😃'],
  ])('%s', (_name, t, op, result) => {
    expect(applyOperation(t, op)).toBe(result);
  });
});

describe('diffToOperation', () => {
  it.each<[string, string, string, TextOperation]>([
    ['equal texts give the identity', 'same', 'same', [4]],
    ['empty texts give nothing', '', '', []],
    ['a letter put before the last one', 'abc', 'abxc', [2, 'x', 1]],
    ['the suffix never overlaps the prefix', 'aa', 'aaa', [2, 'a']],
    ['a changed emoji is replaced whole, not from its shared high surrogate', '😀', '😃', ['😃', { d: 2 }]],
    ['emoji sharing a low surrogate are replaced whole', 'a\uD83D\uDE00b', 'a\uD83C\uDE00b', [1, '\uD83C\uDE00', { d: 2 }, 1]],
    ['an emoji typed after an equal one', 'x😀', 'x😀😀', [3, '😀']],
  ])('%s', (_name, a, b, op) => {
    expect(diffToOperation(a, b)).toEqual(op);
  });

  it('never cuts a surrogate pair of texts that hold only whole pairs', () => {
    const emojiText = fc.array(fc.constantFrom('a', '😀', '😃', '🙂', '\uD83C\uDE00'), { maxLength: 12 }).map((p) => p.join(''));
    const whole = (s: string) => !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(s);
    check(
      fc.property(emojiText, emojiText, (a, b) => {
        const op = diffToOperation(a, b);
        expect(applyOperation(a, op)).toBe(b);
        for (const c of op) if (typeof c === 'string') expect(whole(c), JSON.stringify(op)).toBe(true);
        // Every retained or deleted span starts and ends on a boundary of the old text.
        let at = 0;
        for (const c of op) {
          if (typeof c === 'string') continue;
          at += typeof c === 'number' ? c : c.d;
          expect(whole(a.slice(0, at)), JSON.stringify(op)).toBe(true);
        }
      }),
    );
  });
});

describe('composeOperations', () => {
  it('an insert then a delete of the same text leaves neither', () => {
    const ab = composeOperations([2, 'xyz', 3], [2, { d: 3 }, 3]);
    expect(ab).toEqual([5]);
    expect(isIdentityOperation(ab)).toBe(true);
  });

  it('keystrokes compose into one insert', () => {
    let op: TextOperation = operationFromEdit(5, 2, 0, 'a');
    op = composeOperations(op, operationFromEdit(6, 3, 0, 'b'));
    op = composeOperations(op, operationFromEdit(7, 4, 0, '😀'));
    expect(op).toEqual([2, 'ab😀', 3]);
  });

  it('backspaces compose into one delete', () => {
    const op = composeOperations(operationFromEdit(5, 3, 1, ''), operationFromEdit(4, 2, 1, ''));
    expect(op).toEqual([2, { d: 2 }, 1]);
  });
});

describe('transformOperations', () => {
  it('puts the first argument’s insert first at a shared position', () => {
    const [a1, b1] = transformOperations(['A'], ['B']);
    expect(applyOperation(applyOperation('', ['A']), b1)).toBe('AB');
    expect(applyOperation(applyOperation('', ['B']), a1)).toBe('AB');
  });

  it('removes an overlap of two deletes once', () => {
    const t = 'abcdef';
    const a = operationFromEdit(6, 1, 3, ''); // bcd
    const b = operationFromEdit(6, 2, 3, ''); // cde
    const [a1, b1] = transformOperations(a, b);
    expect(a1).toEqual([1, { d: 1 }, 1]);
    expect(b1).toEqual([1, { d: 1 }, 1]);
    expect(applyOperation(applyOperation(t, a), b1)).toBe('af');
  });

  it('transforms against a longer or a shorter operation', () => {
    const [a1, b1] = transformOperations([1, 'x'], [5, 'y']);
    expect(a1).toEqual([1, 'x', 1]);
    expect(b1).toEqual([6, 'y']);
  });
});

describe('transformOffset', () => {
  it.each<[string, number, TextOperation, number]>([
    ['inside a deleted span goes to its start', 4, [2, { d: 5 }], 2],
    ['at the end of a deleted span goes to its start', 7, [2, { d: 5 }], 2],
    ['at the start of a deleted span stays', 2, [2, { d: 5 }], 2],
    ['at an insert goes past it', 3, [3, 'ab'], 5],
    ['before an insert stays', 2, [3, 'ab'], 2],
    ['after a delete and an insert moves by both', 9, [1, 'xyz', { d: 2 }, 10], 10],
    ['past a short operation moves by its changes', 20, ['😀'], 22],
  ])('%s', (_name, x, op, result) => {
    expect(transformOffset(x, op)).toBe(result);
  });
});

describe('operationTouches', () => {
  it.each<[string, { from: number; to: number }, TextOperation, boolean]>([
    ['a caret at the very end of a deletion', { from: 5, to: 5 }, [2, { d: 3 }], true],
    ['a caret at the start of a deletion', { from: 2, to: 2 }, [2, { d: 3 }], true],
    ['a caret just past a deletion', { from: 6, to: 6 }, [2, { d: 3 }], false],
    ['a caret at an insert', { from: 4, to: 4 }, [4, 'x'], true],
    ['a caret next to an insert', { from: 4, to: 4 }, [3, 'x'], false],
    ['a range whose end is an insert position', { from: 2, to: 6 }, [6, 'x'], false],
    ['a range whose start is an insert position', { from: 2, to: 6 }, [2, 'x'], false],
    ['a range with an insert inside', { from: 2, to: 6 }, [3, 'x'], true],
    ['a range that a deletion ends at', { from: 2, to: 6 }, [{ d: 2 }], false],
    ['a range overlapped by a deletion', { from: 2, to: 6 }, [{ d: 3 }], true],
    ['a range that a deletion starts at its end', { from: 2, to: 6 }, [6, { d: 3 }], false],
    ['a range after all changes', { from: 8, to: 9 }, [1, 'x', { d: 2 }, 3], false],
  ])('%s', (_name, range, op, touches) => {
    expect(operationTouches(range, op)).toBe(touches);
  });
});

describe('isTextOperation', () => {
  it.each<[unknown, boolean]>([
    [[3, 'x', { d: 2 }], true],
    [[], true],
    ['abc', false],
    [[0], false],
    [[1.5], false],
    [[''], false],
    [[{ d: 0 }], false],
    [[{ d: '2' }], false],
    [[{ d: 2, x: 1 }], false],
    [[null], false],
    [[[1]], false],
    [[Number.NaN], false],
  ])('%j is %s', (value, valid) => {
    expect(isTextOperation(value)).toBe(valid);
  });

  it('malformed sizes cannot make a walk loop', () => {
    const bad = [Number.NaN, Infinity, { d: Infinity }, 1.5] as TextOperation;
    expect(() => transformOperations(bad, [Infinity, 'x'])).not.toThrow();
    expect(() => composeOperations(bad, [Infinity, { d: Number.NaN }])).not.toThrow();
  });
});
