// Steps over whole code points. Columns count UTF-16 code units, so a column
// may fall between the two halves of a surrogate pair; anything that moves or
// deletes "one character" must step with these helpers so that it never
// leaves half of a pair behind (a lone surrogate is not valid Unicode and
// would be mangled by every encoder on the way to the vault and the server).

import type { LineText } from './long-text';

export function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

export function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

/** Whether `col` lies between the two halves of a surrogate pair of `text`. */
export function splitsSurrogatePair(text: LineText, col: number): boolean {
  return (
    col > 0 &&
    col < text.length &&
    isHighSurrogate(text.charCodeAt(col - 1)) &&
    isLowSurrogate(text.charCodeAt(col))
  );
}

/**
 * The column one code point after `col` (clamped into 0 … length). From the
 * middle of a pair it moves to the pair's end.
 */
export function nextCodePointBoundary(text: LineText, col: number): number {
  if (col < 0) return 0;
  if (col >= text.length) return text.length;
  return col + codePointWidthAt(text, col);
}

/**
 * The column one code point before `col` (clamped into 0 … length). From the
 * middle of a pair it moves to the pair's start.
 */
export function prevCodePointBoundary(text: LineText, col: number): number {
  if (col > text.length) return text.length;
  if (col <= 0) return 0;
  const prev = col - 1;
  return splitsSurrogatePair(text, prev) ? prev - 1 : prev;
}

/**
 * `col` moved off the middle of a surrogate pair: to the pair's start when
 * `forward` is false, to its end when true. Other columns are returned
 * clamped into 0 … length.
 */
export function snapToCodePointBoundary(text: LineText, col: number, forward = false): number {
  const c = Math.max(0, Math.min(col, text.length));
  if (!splitsSurrogatePair(text, c)) return c;
  return forward ? c + 1 : c - 1;
}

/** The code unit length (1 or 2) of the code point that starts at `col`. */
export function codePointWidthAt(text: LineText, col: number): number {
  return isHighSurrogate(text.charCodeAt(col)) && isLowSurrogate(text.charCodeAt(col + 1)) ? 2 : 1;
}
