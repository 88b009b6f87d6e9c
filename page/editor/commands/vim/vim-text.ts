// What the vim interpreter reads of the text, and the small questions it
// asks of one line. Columns are UTF-16 code units like everywhere in the
// editor, but "one character" is one code point: stepping by a unit could
// land inside a surrogate pair and split an emoji.

import { codePointWidthAt, nextCodePointBoundary, prevCodePointBoundary } from '../../model/code-point';
import type { Position } from '../../model/position';

/** The read side of the text: the TextBuffer satisfies it. */
export interface VimText {
  readonly lineCount: number;
  getLine(i: number): string;
}

const WORD_CHAR = /^[\p{L}\p{N}\p{M}_]$/u;

/**
 * 0 for a space or a tab, 1 for a word character (a letter or digit of any
 * script, a combining mark or "_"; for big words any other character too),
 * 2 for any other character. The code point at `col` is classified, so
 * both halves of a surrogate pair fall into the same class.
 */
export function charClassAt(text: string, col: number, big: boolean): number {
  const unit = text.charCodeAt(col);
  if (unit === 0x20 || unit === 0x09) return 0;
  if (big) return 1;
  if (unit < 0x80) return (unit >= 0x30 && unit <= 0x39) || (unit >= 0x41 && unit <= 0x5a) || (unit >= 0x61 && unit <= 0x7a) || unit === 0x5f ? 1 : 2;
  let start = col;
  if (unit >= 0xdc00 && unit <= 0xdfff && col > 0 && codePointWidthAt(text, col - 1) === 2) start = col - 1;
  const point = text.codePointAt(start) ?? 0;
  return WORD_CHAR.test(String.fromCodePoint(point)) ? 1 : 2;
}

export function isBlankChar(text: string, col: number): boolean {
  const unit = text.charCodeAt(col);
  return unit === 0x20 || unit === 0x09;
}

/** A line that is empty after trimming white space. */
export function isBlankLine(text: string): boolean {
  return text.trim() === '';
}

/** The column of the line's last character (0 on an empty line). */
export function lastCharCol(text: string): number {
  return prevCodePointBoundary(text, text.length);
}

/** 0 on an empty line, else `col` limited to the line's characters, on a code-point boundary. */
export function clampCol(text: string, col: number): number {
  if (text.length === 0 || col <= 0) return 0;
  if (col >= text.length) return lastCharCol(text);
  return prevCodePointBoundary(text, col + 1);
}

/** The column after the leading spaces and tabs, clamped onto a character. */
export function firstNonBlank(text: string): number {
  let i = 0;
  while (i < text.length && isBlankChar(text, i)) i++;
  return clampCol(text, i);
}

/** `count` characters right of `col`, not beyond `limit` (a column of the line). */
export function charsRight(text: string, col: number, count: number, limit = text.length): number {
  let c = col;
  for (let i = 0; i < count && c < limit; i++) c = nextCodePointBoundary(text, c);
  return Math.min(c, limit);
}

/** `count` characters left of `col`, not below 0. */
export function charsLeft(text: string, col: number, count: number): number {
  let c = col;
  for (let i = 0; i < count && c > 0; i++) c = prevCodePointBoundary(text, c);
  return c;
}

/** The last position of the text. */
export function textEnd(text: VimText): Position {
  const line = text.lineCount - 1;
  return { line, col: text.getLine(line).length };
}

/** The start of the line after `line`, or the end of the text when `line` is the last. */
export function lineBoundaryAfter(text: VimText, line: number): Position {
  return line + 1 < text.lineCount ? { line: line + 1, col: 0 } : { line, col: text.getLine(line).length };
}
