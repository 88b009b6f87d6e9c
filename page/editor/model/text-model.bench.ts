import { bench, describe } from 'vitest';
import { tokenizeInline } from './inline-tokenizer';
import { classifyLine, INITIAL_BLOCK_STATE } from './line-classifier';
import type { BlockState } from './line-classifier';
import { LineModel } from './line-model';
import { TextBuffer } from './text-buffer';

/** Deterministic pseudo-random numbers (mulberry32). */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const BLOCKS = [
  'A paragraph with **bold**, *italic*, `code`, a [link](https://example.com/a(b)) and a #tag/sub in it, then more words to fill the line.',
  '## A heading with ==highlight== and ~~strike~~',
  '- a list item with [[Wiki Link|alias]] and plain words after it',
  '  - [x] a done task with __bold__ text',
  '12. an ordered item 😀 with emoji 👍🏽 and ***both*** markers',
  '> a quote with a \\*escaped\\* star and _underscored_ words',
  '| Name | Value | Notes |\n| --- | :---: | ---: |\n| alpha | 1 | *first* |\n| beta | 2 | `second` |',
  '```ts\nconst x = 1; // **not bold**\nfunction f() { return `t`; }\n```',
  '---',
  '![image](assets/0123456789abcdef.png)',
  '',
];

/** About `bytes` of mixed Markdown. */
function mixedNote(bytes: number, seed = 7): string {
  const next = random(seed);
  const parts: string[] = [];
  let size = 0;
  while (size < bytes) {
    const block = BLOCKS[Math.floor(next() * BLOCKS.length)];
    parts.push(block);
    size += block.length + 1;
  }
  return parts.join('\n');
}

const oneMegabyte = mixedNote(1_000_000);
const VISIBLE_LINES = 80;

describe(`open a 1 MB note (${oneMegabyte.split('\n').length} lines)`, () => {
  bench('split, classify and tokenize the visible lines', () => {
    const buffer = new TextBuffer(oneMegabyte);
    let state: BlockState = INITIAL_BLOCK_STATE;
    const lines = buffer.getLines();
    for (let i = 0; i < VISIBLE_LINES; i++) state = classifyLine(lines[i], state).state;
  });
  bench('split and build the whole line model', () => {
    new LineModel(new TextBuffer(oneMegabyte));
  });
});

describe('type one character in the middle of a 10,000-line note', () => {
  const buffer = new TextBuffer(mixedNote(10_000 * 50, 11).split('\n').slice(0, 10_000).join('\n'));
  const model = new LineModel(buffer);
  const middle = { line: 5_000, col: 0 };
  let inserted = false;
  bench('buffer edit and line model update', () => {
    const r = inserted
      ? buffer.apply({ range: { from: middle, to: { line: middle.line, col: 1 } }, text: '' })
      : buffer.apply({ range: { from: middle, to: middle }, text: 'x' });
    inserted = !inserted;
    model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
  });
  let split = false;
  bench('Enter (a line break) and line model update', () => {
    const r = split
      ? buffer.apply({ range: { from: { line: middle.line, col: 3 }, to: { line: middle.line + 1, col: 0 } }, text: '' })
      : buffer.apply({ range: { from: { line: middle.line, col: 3 }, to: { line: middle.line, col: 3 } }, text: '\n' });
    split = !split;
    model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
  });
});

/** A header, a delimiter row and `rows` body rows of three columns. */
function bigTable(rows: number): string {
  const body = Array.from({ length: rows }, (_, i) => `| r${i} | value ${i} | *x* |`);
  return ['| a | b | c |', '|---|---|---|', ...body].join('\n');
}

describe('type one character in a cell in the middle of a 2,000-row table', () => {
  const buffer = new TextBuffer(bigTable(2_000));
  const model = new LineModel(buffer);
  const cell = { line: 1_002, col: 4 };
  let inserted = false;
  bench('buffer edit and line model update', () => {
    const r = inserted
      ? buffer.apply({ range: { from: cell, to: { line: cell.line, col: cell.col + 1 } }, text: '' })
      : buffer.apply({ range: { from: cell, to: cell }, text: 'k' });
    inserted = !inserted;
    model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
  });
  let split = false;
  bench('insert and remove a row in the middle, line model update', () => {
    const r = split
      ? buffer.apply({ range: { from: { line: cell.line + 1, col: 0 }, to: { line: cell.line + 2, col: 0 } }, text: '' })
      : buffer.apply({ range: { from: { line: cell.line + 1, col: 0 }, to: { line: cell.line + 1, col: 0 } }, text: '|  |  |  |\n' });
    split = !split;
    model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
  });
  let aligned = false;
  bench('change a column\'s alignment in the delimiter row, line model update', () => {
    const at = { line: 1, col: 1 };
    const r = aligned
      ? buffer.apply({ range: { from: at, to: { line: 1, col: 2 } }, text: '' })
      : buffer.apply({ range: { from: at, to: at }, text: ':' });
    aligned = !aligned;
    model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
  });
  let broken = false;
  bench('break the table in two with a blank line and join it again, line model update', () => {
    const at = { line: cell.line, col: 0 };
    const r = broken
      ? buffer.apply({ range: { from: at, to: { line: cell.line + 1, col: 0 } }, text: '' })
      : buffer.apply({ range: { from: at, to: at }, text: '\n' });
    broken = !broken;
    model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
  });
});

const OPENERS = ['**a ', '__a ', '~~a ', '==a ', '***a ', '*a ', '_a ', '[a ', '[[a ', '`` a ', '[a](b ', '![a](', '#a/ ', '\\'];
const adversarial = (() => {
  const next = random(3);
  let line = '';
  while (line.length < 100_000) line += OPENERS[Math.floor(next() * OPENERS.length)];
  return line.slice(0, 100_000);
})();

describe('tokenize a 100 KB line of unclosed openers', () => {
  bench('every kind of opener mixed', () => {
    tokenizeInline(adversarial);
  });
  bench('"**a " repeated', () => {
    tokenizeInline('**a '.repeat(25_000));
  });
  bench('"[" repeated', () => {
    tokenizeInline('['.repeat(100_000));
  });
  bench('backtick runs of rising length', () => {
    let line = '';
    for (let n = 1; line.length < 100_000; n = (n % 300) + 1) line += '`'.repeat(n) + ' a ';
    tokenizeInline(line);
  });
});
