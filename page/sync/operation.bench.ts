import { bench, describe } from 'vitest';
import {
  applyOperation,
  composeOperations,
  operationFromEdit,
  transformOffset,
  transformOperations,
  type TextOperation,
} from './operation';

// Single keystrokes on a 100 KB note, as the live channel sees them: the
// local unacknowledged operation against a remote one near it.
const text = 'Lorem ipsum dolor sit amet, 😀 consectetur adipiscing elit.\n'.repeat(1700).slice(0, 100_000);
const length = text.length;
const at = 61_234;
const local = operationFromEdit(length, at, 0, 'x');
const remote = operationFromEdit(length, at + 40, 0, 'y');
const backspace = operationFromEdit(length, at - 10, 1, '');
const next = operationFromEdit(length + 1, at + 1, 0, 'z');

// Varied positions so no call is folded into a constant.
const ops: TextOperation[] = [];
for (let i = 0; i < 64; i++) ops.push(operationFromEdit(length, (i * 1543) % length, i % 3 === 0 ? 1 : 0, i % 3 === 0 ? '' : '😀'));

let sink = 0;

describe('single keystroke on 100 KB', () => {
  bench('transformOperations', () => {
    sink += transformOperations(local, remote)[0].length;
  });
  bench('transformOperations, insert against delete', () => {
    sink += transformOperations(local, backspace)[1].length;
  });
  bench('transformOperations, varied', () => {
    for (let i = 0; i < 64; i++) sink += transformOperations(ops[i], ops[(i + 7) & 63])[0].length;
  });
  bench('composeOperations', () => {
    sink += composeOperations(local, next).length;
  });
  bench('transformOffset', () => {
    sink += transformOffset(at + 5, remote);
  });
  bench('applyOperation', () => {
    sink += applyOperation(text, local).length;
  });
});

export { sink };
