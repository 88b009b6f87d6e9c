// Where the caret goes for the movement and deletion keys. Every step over
// "one character" moves over a whole code point, so no key leaves the caret,
// or a deletion, between the two halves of a surrogate pair.

import type { LineText } from '../model/long-text';
import { nextCodePointBoundary, prevCodePointBoundary, snapToCodePointBoundary } from '../model/code-point';
import type { CaretKey } from './keys';
import type { Position } from '../model/position';
import { comparePositions } from '../model/position';
import { isWhiteSpaceCode } from '../model/white-space';

/** Read access to the lines of the text. */
export interface LineSource {
  readonly lineCount: number;
  getLine(i: number): string;
  /** Line `i` for reading a few characters of it; a long line is not made one string (see long-text). */
  getLineText(i: number): LineText;
}

function lastPosition(src: LineSource): Position {
  const line = src.lineCount - 1;
  return { line, col: src.getLineText(line).length };
}

/** One code point left, or from a line's start to the end of the line before. */
export function stepLeft(src: LineSource, p: Position): Position {
  if (p.col > 0) return { line: p.line, col: prevCodePointBoundary(src.getLineText(p.line), p.col) };
  return p.line > 0 ? { line: p.line - 1, col: src.getLineText(p.line - 1).length } : { line: p.line, col: 0 };
}

/** One code point right, or from a line's end to the start of the next line. */
export function stepRight(src: LineSource, p: Position): Position {
  const text = src.getLineText(p.line);
  if (p.col < text.length) return { line: p.line, col: nextCodePointBoundary(text, p.col) };
  return p.line + 1 < src.lineCount ? { line: p.line + 1, col: 0 } : { line: p.line, col: text.length };
}

/** The same column on another line, clamped into it and off the middle of a pair. */
export function onLine(src: LineSource, line: number, col: number): Position {
  const l = Math.max(0, Math.min(line, src.lineCount - 1));
  return { line: l, col: snapToCodePointBoundary(src.getLineText(l), col) };
}

/** Back over white space, then over the non-white-space before it. */
export function wordStartBefore(text: LineText, col: number): number {
  let c = col;
  while (c > 0 && isWhiteSpaceCode(text.charCodeAt(c - 1))) c--;
  while (c > 0 && !isWhiteSpaceCode(text.charCodeAt(c - 1))) c--;
  return c;
}

/** Forward over white space, then over the non-white-space after it. */
export function wordEndAfter(text: LineText, col: number): number {
  let c = col;
  while (c < text.length && isWhiteSpaceCode(text.charCodeAt(c))) c++;
  while (c < text.length && !isWhiteSpaceCode(text.charCodeAt(c))) c++;
  return c;
}

/** An unmodified movement key: by one code point, one line, or to a line's ends. */
export function caretKeyTarget(src: LineSource, p: Position, key: CaretKey): Position {
  switch (key) {
    case 'ArrowLeft':
      return stepLeft(src, p);
    case 'ArrowRight':
      return stepRight(src, p);
    case 'ArrowUp':
      return p.line > 0 ? onLine(src, p.line - 1, p.col) : { ...p };
    case 'ArrowDown':
      return p.line + 1 < src.lineCount ? onLine(src, p.line + 1, p.col) : { ...p };
    case 'Home':
      return { line: p.line, col: 0 };
    case 'End':
      return { line: p.line, col: src.getLineText(p.line).length };
  }
}

/**
 * An arrow with Cmd held goes to a line's or the text's ends (in vim normal
 * mode a line's end is its last character); with Alt or Ctrl, Left and Right
 * move by words across line ends, Up and Down by one line.
 */
export function modifiedArrowTarget(
  src: LineSource,
  p: Position,
  key: 'ArrowLeft' | 'ArrowRight' | 'ArrowUp' | 'ArrowDown',
  cmd: boolean,
  vimNormal: boolean,
): Position {
  const lineEnd = (line: number): number => {
    const text = src.getLineText(line);
    return vimNormal ? prevCodePointBoundary(text, text.length) : text.length;
  };
  if (cmd) {
    switch (key) {
      case 'ArrowLeft':
        return { line: p.line, col: 0 };
      case 'ArrowRight':
        return { line: p.line, col: lineEnd(p.line) };
      case 'ArrowUp':
        return { line: 0, col: 0 };
      case 'ArrowDown': {
        const last = lastPosition(src).line;
        return { line: last, col: lineEnd(last) };
      }
    }
  }
  const text = src.getLineText(p.line);
  switch (key) {
    case 'ArrowLeft':
      if (p.col === 0) return p.line > 0 ? { line: p.line - 1, col: src.getLineText(p.line - 1).length } : { ...p };
      return { line: p.line, col: wordStartBefore(text, p.col) };
    case 'ArrowRight':
      if (p.col >= text.length) return p.line + 1 < src.lineCount ? { line: p.line + 1, col: 0 } : { ...p };
      return { line: p.line, col: wordEndAfter(text, p.col) };
    case 'ArrowUp':
      return p.line > 0 ? onLine(src, p.line - 1, p.col) : { ...p };
    case 'ArrowDown':
      return p.line + 1 < src.lineCount ? onLine(src, p.line + 1, p.col) : { ...p };
  }
}

/** Ctrl+Home and Ctrl+End: the start or the end of the text. */
export function textEndTarget(src: LineSource, key: 'Home' | 'End'): Position {
  return key === 'Home' ? { line: 0, col: 0 } : lastPosition(src);
}

/** How many lines a page is when no drawn view measures one. */
export const LINES_PER_PAGE = 20;

/**
 * PageUp (`direction` −1) and PageDown (+1): `target` is where a page away
 * lies (by default `LINES_PER_PAGE` lines at the same column). A caret
 * that cannot move a page any more goes to the start or the end of the text,
 * so the keys always reach both.
 */
export function pageTarget(src: LineSource, p: Position, direction: 1 | -1, target?: Position | null): Position {
  const next = target ?? onLine(src, p.line + direction * LINES_PER_PAGE, p.col);
  if (comparePositions(next, p) * direction > 0) return next;
  return textEndTarget(src, direction > 0 ? 'End' : 'Home');
}

/**
 * Where a Backspace at the caret starts deleting: one code point back, back
 * to column 0, or back over a word; at a line's start, the end of the line
 * before (joining the two). The caret itself at the very start of the text.
 */
export function backspaceStart(src: LineSource, p: Position, toLineStart: boolean, byWord: boolean): Position {
  if (p.col === 0) return p.line > 0 ? { line: p.line - 1, col: src.getLineText(p.line - 1).length } : { ...p };
  if (toLineStart) return { line: p.line, col: 0 };
  const text = src.getLineText(p.line);
  if (byWord) return { line: p.line, col: wordStartBefore(text, p.col) };
  return { line: p.line, col: prevCodePointBoundary(text, p.col) };
}

/** Where a Delete at the caret stops: one code point on, or across the line break. */
export function deleteForwardEnd(src: LineSource, p: Position): Position {
  return stepRight(src, p);
}
