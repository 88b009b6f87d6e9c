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

// Apart: each side edits, inserts and deletes in its own places, so the
// single-block rule overlaps and the hunk-by-hunk merge decides.
const apart = (offset: number, tag: string): string => {
  const out: string[] = [];
  baseLines.forEach((l, i) => {
    const k = (i + offset) % 500;
    if (k === 0) out.push(`${tag} inserted ${i}`, l);
    else if (k === 250) return;
    else if (k === 100) out.push(`${l} ${tag}`);
    else out.push(l);
  });
  return out.join('\n');
};
const localApart = apart(0, 'local');
const remoteApart = apart(40, 'remote');
// Clashing: both sides rewrite the same line near the end, after many edits apart.
const clash = (text: string, tag: string): string => text.replace('item 9990:', `item 9990 ${tag}:`);
const localClash = clash(localApart, 'local');
const remoteClash = clash(remoteApart, 'remote');

let sink = 0;

describe('mergeThreeWay, 10,000 lines', () => {
  bench('equal line counts, edits scattered on both sides', () => {
    sink += mergeThreeWay(base, localEqual, remoteEqual).merged.length;
  });
  bench('different line counts, two blocks', () => {
    sink += mergeThreeWay(base, localBlock, remoteBlock).merged.length;
  });
  bench('apart: edits, inserts and deletions every 500 lines on both sides', () => {
    sink += mergeThreeWay(base, localApart, remoteApart).merged.length;
  });
  bench('clashing: the same as apart plus one line changed on both sides', () => {
    sink += mergeThreeWay(base, localClash, remoteClash).merged.length;
  });
  bench('remote already holds the local change', () => {
    sink += mergeThreeWay(base, localBlock, remoteHolds).merged.length;
  });
});

export { sink };
