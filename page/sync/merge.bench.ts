import { bench, describe } from 'vitest';
import { mergeThreeWay } from './merge';

// Two 10,000-line versions of one note, each changed from a shared base.
const baseLines = Array.from({ length: 10_000 }, (_, i) => `- [ ] item ${i}: some words of a note, 😀 and a tail`);
const base = baseLines.join('\n');
const scattered = (every: number, tag: string): string =>
  baseLines.map((l, i) => (i % every === 3 ? `${l} ${tag}` : l)).join('\n');
const localEqual = scattered(97, 'local');
const remoteEqual = scattered(89, 'remote');
const localBlock = [...baseLines.slice(0, 2_000), 'new local line', ...baseLines.slice(2_000)].join('\n');
const remoteBlock = [...baseLines.slice(0, 8_000), 'remote 1', 'remote 2', ...baseLines.slice(8_001)].join('\n');
const remoteHolds = [...baseLines.slice(0, 2_000), 'new local line', ...baseLines.slice(2_000), 'more'].join('\n');

let sink = 0;

describe('mergeThreeWay, 10,000 lines', () => {
  bench('equal line counts, edits scattered on both sides', () => {
    sink += mergeThreeWay(base, localEqual, remoteEqual).merged.length;
  });
  bench('different line counts, two blocks', () => {
    sink += mergeThreeWay(base, localBlock, remoteBlock).merged.length;
  });
  bench('remote already holds the local change', () => {
    sink += mergeThreeWay(base, localBlock, remoteHolds).merged.length;
  });
});

export { sink };
