// Motions: where a key moves the cursor, and what kind of range it makes
// when an operator waits for it. Every function here only reads the text.

import { nextCodePointBoundary, prevCodePointBoundary } from '../../model/code-point';
import type { Position } from '../../model/position';
import {
  charClassAt,
  charsLeft,
  charsRight,
  clampCol,
  firstNonBlank,
  isBlankChar,
  isBlankLine,
  lastCharCol,
} from './vim-text';
import type { VimText } from './vim-text';

/**
 * Exclusive ranges stop before the target, inclusive ones take the target
 * character when going forward, line-wise ones cover whole lines.
 */
export type MotionKind = 'exclusive' | 'inclusive' | 'linewise';

export interface Motion {
  target: Position;
  kind: MotionKind;
  /** Vertical moves keep the remembered column; every other motion replaces it. */
  vertical: boolean;
  /** The column vertical moves try to keep afterwards: Infinity after "$", else none. */
  desiredCol: number | null;
}

export type FindKind = 'f' | 'F' | 't' | 'T';

export interface LastFind {
  kind: FindKind;
  char: string;
}

export interface MotionRequest {
  text: VimText;
  head: Position;
  /** The count, 1 when none was typed. */
  count: number;
  /** Whether digits were typed: "G" goes to the named line only then. */
  countGiven: boolean;
  /** The operator waiting for the motion, if any. */
  operator: string | null;
  /** The column vertical moves keep: none, a column, or Infinity (the line's end). */
  desiredCol: number | null;
  lastFind: LastFind | null;
}

/** The keys `motionFor` knows, whether or not they find a target. */
export const MOTION_KEYS: ReadonlySet<string> = new Set([
  'h', 'ArrowLeft', 'l', 'ArrowRight', 'j', 'ArrowDown', 'k', 'ArrowUp', 'w', 'W', 'e', 'E', 'b', 'B',
  '0', 'Home', '^', '$', 'End', 'G', '}', '{', ';', ',',
]);

const REVERSED: Record<FindKind, FindKind> = { f: 'F', F: 'f', t: 'T', T: 't' };

function motion(target: Position, kind: MotionKind, desiredCol: number | null = null): Motion {
  return { target, kind, vertical: false, desiredCol };
}

/** The motion of `key`, or null when the key is no motion or finds nothing. */
export function motionFor(key: string, r: MotionRequest): Motion | null {
  const { text, head, count } = r;
  const line = text.getLine(head.line);
  switch (key) {
    case 'h':
    case 'ArrowLeft':
      return motion({ line: head.line, col: charsLeft(line, head.col, count) }, 'exclusive');
    case 'l':
    case 'ArrowRight': {
      // With an operator the range may run to the line's end, so "dl" on the last character takes it.
      const limit = r.operator ? line.length : lastCharCol(line);
      return motion({ line: head.line, col: charsRight(line, head.col, count, limit) }, 'exclusive');
    }
    case 'j':
    case 'ArrowDown':
      return verticalMotion(text, head, count, r.desiredCol);
    case 'k':
    case 'ArrowUp':
      return verticalMotion(text, head, -count, r.desiredCol);
    case 'w':
    case 'W':
      return wordMotion(r, key === 'W');
    case 'e':
    case 'E':
      return motion(repeat(count, head, (p) => wordEnd(text, p, key === 'E')), 'inclusive');
    case 'b':
    case 'B':
      return motion(repeat(count, head, (p) => prevWordStart(text, p, key === 'B')), 'exclusive');
    case '0':
    case 'Home':
      return motion({ line: head.line, col: 0 }, 'exclusive');
    case '^':
      return motion({ line: head.line, col: firstNonBlank(line) }, 'exclusive');
    case '$':
    case 'End':
      return motion({ line: head.line, col: r.operator ? line.length : lastCharCol(line) }, 'inclusive', Infinity);
    case 'G':
      return lineMotion(text, r.countGiven ? count - 1 : text.lineCount - 1);
    case '}':
      return motion({ line: repeat(count, head.line, (l) => nextParagraph(text, l)), col: 0 }, 'linewise');
    case '{':
      return motion({ line: repeat(count, head.line, (l) => prevParagraph(text, l)), col: 0 }, 'linewise');
    case ';':
    case ',': {
      if (!r.lastFind) return null;
      const kind = key === ';' ? r.lastFind.kind : REVERSED[r.lastFind.kind];
      return findMotion(line, head, kind, r.lastFind.char, count);
    }
    default:
      return null;
  }
}

function repeat<T>(count: number, start: T, step: (value: T) => T): T {
  let value = start;
  for (let i = 0; i < count; i++) value = step(value);
  return value;
}

/** A line (limited to the text) at its first non-blank column, line-wise: "G" and "gg". */
export function lineMotion(text: VimText, line: number): Motion {
  const target = Math.max(0, Math.min(line, text.lineCount - 1));
  return motion({ line: target, col: firstNonBlank(text.getLine(target)) }, 'linewise');
}

/**
 * `delta` lines down (or up), at the remembered column clamped onto the
 * target line. Null when there is no such line: the text's edge stops it.
 */
export function verticalMotion(text: VimText, head: Position, delta: number, desiredCol: number | null): Motion | null {
  const line = Math.max(0, Math.min(head.line + delta, text.lineCount - 1));
  if (line === head.line) return null;
  const want = desiredCol ?? head.col;
  const targetText = text.getLine(line);
  const col = want === Infinity ? lastCharCol(targetText) : clampCol(targetText, want);
  return { target: { line, col }, kind: 'linewise', vertical: true, desiredCol: want };
}

/**
 * "w" and "W". With an operator the range never reaches into the next line
 * for the last word it moves over (it ends at that word's line end), and
 * "cw" on a word changes the word without the blanks after it, so that
 * what is typed stays apart from the next word.
 */
function wordMotion(r: MotionRequest, big: boolean): Motion {
  const { text, head, count } = r;
  const line = text.getLine(head.line);
  if (r.operator === 'change' && head.col < line.length && !isBlankChar(line, head.col)) {
    const end: Position = { line: head.line, col: runEnd(line, head.col, big) };
    return motion(repeat(count - 1, end, (p) => wordEnd(text, p, big)), 'inclusive');
  }
  let target = repeat(count, head, (p) => nextWordStart(text, p, big));
  if (r.operator && target.line > head.line) {
    const before = text.getLine(target.line).slice(0, target.col);
    if (isBlankLine(before)) {
      const prev = target.line - 1;
      target = { line: prev, col: text.getLine(prev).length };
    }
  }
  return motion(target, 'exclusive');
}

/** The column of the last character of the run of `col`'s class. */
function runEnd(text: string, col: number, big: boolean): number {
  const cls = charClassAt(text, col, big);
  let c = col;
  for (let next = nextCodePointBoundary(text, c); next < text.length && charClassAt(text, next, big) === cls; ) {
    c = next;
    next = nextCodePointBoundary(text, c);
  }
  return c;
}

function lastPosition(text: VimText): Position {
  const line = text.lineCount - 1;
  return { line, col: lastCharCol(text.getLine(line)) };
}

export function nextWordStart(text: VimText, p: Position, big: boolean): Position {
  const line = text.getLine(p.line);
  if (p.col < line.length) {
    let i = p.col;
    const cls = charClassAt(line, i, big);
    while (i < line.length && charClassAt(line, i, big) === cls) i++;
    while (i < line.length && isBlankChar(line, i)) i++;
    if (i < line.length) return { line: p.line, col: i };
  }
  for (let l = p.line + 1; l < text.lineCount; l++) {
    const t = text.getLine(l);
    if (t === '') return { line: l, col: 0 };
    let i = 0;
    while (i < t.length && isBlankChar(t, i)) i++;
    if (i < t.length) return { line: l, col: i };
  }
  return lastPosition(text);
}

export function wordEnd(text: VimText, p: Position, big: boolean): Position {
  let line = p.line;
  let t = text.getLine(line);
  let col = nextCodePointBoundary(t, p.col);
  for (;;) {
    while (col < t.length && isBlankChar(t, col)) col++;
    if (col < t.length) return { line, col: runEnd(t, col, big) };
    line++;
    if (line >= text.lineCount) return lastPosition(text);
    t = text.getLine(line);
    col = 0;
  }
}

export function prevWordStart(text: VimText, p: Position, big: boolean): Position {
  let line = p.line;
  let t = text.getLine(line);
  let col = p.col > 0 ? prevCodePointBoundary(t, Math.min(p.col, t.length)) : -1;
  for (;;) {
    if (col < 0) {
      line--;
      if (line < 0) return { line: 0, col: 0 };
      t = text.getLine(line);
      if (t === '') return { line, col: 0 };
      col = t.length - 1;
    }
    while (col >= 0 && isBlankChar(t, col)) col--;
    if (col >= 0) {
      const cls = charClassAt(t, col, big);
      while (col > 0 && charClassAt(t, col - 1, big) === cls) col--;
      return { line, col };
    }
  }
}

/** Skips blank lines, then the paragraph: the first blank line after it, or the last line. */
export function nextParagraph(text: VimText, from: number): number {
  const last = text.lineCount - 1;
  let l = from;
  while (l < last && isBlankLine(text.getLine(l))) l++;
  while (l < last && !isBlankLine(text.getLine(l))) l++;
  return l;
}

/**
 * Out of the blank lines the cursor is in, then up through the paragraph
 * onto the blank line above it (or line 0). Starting on a paragraph's first
 * line thus stops on the blank line right above, as "}" does below.
 */
export function prevParagraph(text: VimText, from: number): number {
  let l = from;
  while (l > 0 && isBlankLine(text.getLine(l))) l--;
  while (l > 0 && !isBlankLine(text.getLine(l))) l--;
  return l;
}

/**
 * The column a character search lands on, or null. "t" and "T" begin two
 * characters away, so that repeating them moves past a character they
 * stopped in front of.
 */
export function findCharInLine(line: string, col: number, kind: FindKind, char: string, count: number): number | null {
  const forward = kind === 'f' || kind === 't';
  const till = kind === 't' || kind === 'T';
  let at = col;
  for (let i = 0; i < count; i++) {
    if (forward) {
      let start = nextCodePointBoundary(line, at);
      if (till && i === 0) start = nextCodePointBoundary(line, start);
      const found = line.indexOf(char, start);
      if (found < 0 || start >= line.length) return null;
      at = found;
    } else {
      if (at <= 0) return null;
      let start = prevCodePointBoundary(line, at);
      if (till && i === 0) {
        if (start <= 0) return null;
        start = prevCodePointBoundary(line, start);
      }
      const found = line.lastIndexOf(char, start);
      if (found < 0) return null;
      at = found;
    }
  }
  if (!till) return at;
  return forward ? prevCodePointBoundary(line, at) : at + char.length;
}

/** A character search as an inclusive motion, or null when it finds nothing. */
export function findMotion(line: string, head: Position, kind: FindKind, char: string, count: number): Motion | null {
  const col = findCharInLine(line, head.col, kind, char, count);
  return col === null ? null : motion({ line: head.line, col }, 'inclusive');
}
