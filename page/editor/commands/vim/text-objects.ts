// Text objects: the range an operator takes after "i" (inner) or "a" (with
// its surroundings). All stay inside the cursor's line except paragraphs,
// which are whole lines.

import type { Position, Range } from '../../model/position';
import { charClassAt, isBlankChar, isBlankLine, lineBoundaryAfter } from './vim-text';
import type { VimText } from './vim-text';

export interface TextObject {
  range: Range;
  /** Whole lines: `range` runs from the first line's start to the start of the line after the last. */
  linewise: boolean;
}

const QUOTES = new Set(['"', "'", '`', '*', '_', '~']);
const BRACKETS: Record<string, [string, string]> = {
  '(': ['(', ')'],
  ')': ['(', ')'],
  '[': ['[', ']'],
  ']': ['[', ']'],
  '{': ['{', '}'],
  '}': ['{', '}'],
  '<': ['<', '>'],
  '>': ['<', '>'],
};

/** The object `key` names around `p`, or null when there is none. */
export function textObjectRange(text: VimText, p: Position, inner: boolean, key: string): TextObject | null {
  const line = text.getLine(p.line);
  const within = (from: number, to: number): TextObject => ({
    range: { from: { line: p.line, col: from }, to: { line: p.line, col: to } },
    linewise: false,
  });
  if (key === 'w' || key === 'W') {
    const span = wordObject(line, p.col, inner, key === 'W');
    return span && within(span[0], span[1]);
  }
  if (key === 'p') return paragraphObject(text, p.line, inner);
  if (QUOTES.has(key)) {
    const pair = quotePair(line, p.col, key);
    if (!pair) return null;
    return inner ? within(pair[0] + 1, pair[1]) : within(pair[0], pair[1] + 1);
  }
  const brackets = BRACKETS[key];
  if (brackets) {
    const pair = bracketPair(line, p.col, brackets[0], brackets[1]);
    if (!pair) return null;
    return inner ? within(pair[0] + 1, pair[1]) : within(pair[0], pair[1] + 1);
  }
  return null;
}

function wordObject(line: string, col: number, inner: boolean, big: boolean): [number, number] | null {
  if (line === '') return null;
  const at = Math.min(col, line.length - 1);
  const cls = charClassAt(line, at, big);
  let from = at;
  let to = at + 1;
  while (from > 0 && charClassAt(line, from - 1, big) === cls) from--;
  while (to < line.length && charClassAt(line, to, big) === cls) to++;
  if (inner) return [from, to];
  let after = to;
  while (after < line.length && isBlankChar(line, after)) after++;
  if (after > to) return [from, after];
  while (from > 0 && isBlankChar(line, from - 1)) from--;
  return [from, to];
}

/** The run of all-blank or all-filled lines around `line`; "a" adds one blank line after a filled run. */
function paragraphObject(text: VimText, line: number, inner: boolean): TextObject {
  const blank = isBlankLine(text.getLine(line));
  let first = line;
  let last = line;
  while (first > 0 && isBlankLine(text.getLine(first - 1)) === blank) first--;
  while (last + 1 < text.lineCount && isBlankLine(text.getLine(last + 1)) === blank) last++;
  if (!inner && !blank && last + 1 < text.lineCount) last++;
  return { range: { from: { line: first, col: 0 }, to: lineBoundaryAfter(text, last) }, linewise: true };
}

/**
 * The two quote characters around the cursor: the one under it and the next
 * (or, when none follows, the one before it); else the nearest before it
 * and the next at or after it; else the first two after it.
 */
function quotePair(line: string, col: number, q: string): [number, number] | null {
  if (line[col] === q) {
    const next = line.indexOf(q, col + 1);
    if (next >= 0) return [col, next];
    const prev = col > 0 ? line.lastIndexOf(q, col - 1) : -1;
    return prev >= 0 ? [prev, col] : null;
  }
  const before = col > 0 ? line.lastIndexOf(q, col - 1) : -1;
  if (before >= 0) {
    const after = line.indexOf(q, col);
    return after >= 0 ? [before, after] : null;
  }
  const first = line.indexOf(q, col);
  const second = first >= 0 ? line.indexOf(q, first + 1) : -1;
  return second >= 0 ? [first, second] : null;
}

/** The innermost bracket pair around the cursor, nesting counted. */
function bracketPair(line: string, col: number, open: string, close: string): [number, number] | null {
  let depth = 0;
  let start = -1;
  for (let i = Math.min(col, line.length - 1); i >= 0; i--) {
    const c = line[i];
    if (c === close && i !== col) depth++;
    else if (c === open) {
      if (depth === 0) {
        start = i;
        break;
      }
      depth--;
    }
  }
  if (start < 0) return null;
  depth = 0;
  for (let j = start; j < line.length; j++) {
    if (line[j] === open) depth++;
    else if (line[j] === close && --depth === 0) return [start, j];
  }
  return null;
}
