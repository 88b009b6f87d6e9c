/**
 * Case-insensitive matching for the notes list. Lower-casing may change a
 * string's length ("İ" becomes "i" plus a combining dot), so every position
 * found in a lower-cased copy is mapped back to the original text before it is
 * used to cut a snippet or mark a highlight.
 */

/** A lower-cased copy of a text and, when lengths differ, where each unit came from. */
export interface Folded {
  readonly text: string;
  readonly lower: string;
  /** For each code unit of `lower`, the index in `text` of the code point it came from; null when lengths match. */
  readonly origin: Int32Array | null;
}

/** Lower-cases text, keeping a position map only when lower-casing changed the length. */
export function fold(text: string): Folded {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return { text, lower, origin: null };
  // Lower-case one code point at a time so every unit of the result knows its source.
  const parts: string[] = [];
  const origin: number[] = [];
  for (let i = 0; i < text.length; ) {
    const cp = text.codePointAt(i)!;
    const width = cp > 0xffff ? 2 : 1;
    const piece = text.slice(i, i + width).toLowerCase();
    parts.push(piece);
    for (let k = 0; k < piece.length; k++) origin.push(i);
    i += width;
  }
  return { text, lower: parts.join(''), origin: Int32Array.from(origin) };
}

/** A half-open range of code units in the original text. */
export interface Span {
  start: number;
  end: number;
}

/** Maps a range of the lower-cased copy onto whole code points of the original text. */
export function toOriginal(f: Folded, start: number, end: number): Span {
  const o = f.origin;
  if (!o) return { start, end };
  const s = start < o.length ? o[start] : f.text.length;
  let j = end;
  // A match may end inside the expansion of one code point; widen it to the whole code point.
  while (j > 0 && j < o.length && o[j] === o[j - 1]) j++;
  const e = j >= o.length ? f.text.length : o[j];
  return { start: s, end: Math.max(s, e) };
}

/** First case-insensitive occurrence of an already lower-cased query, in original positions. */
export function findFolded(f: Folded, lowerQuery: string): Span | null {
  if (!lowerQuery) return null;
  const at = f.lower.indexOf(lowerQuery);
  if (at < 0) return null;
  return toOriginal(f, at, at + lowerQuery.length);
}

/** Same as findFolded for a plain text. */
export function findInsensitive(text: string, lowerQuery: string): Span | null {
  return findFolded(fold(text), lowerQuery);
}

const LEAD = 16;
const LEAD_LIMIT = 22;
const TAIL = 90;

/**
 * The one-line excerpt shown under a note's title when it matched by its text:
 * from the start of the match's line, or 16 units before the match when that
 * lies deep in the line, to 90 units past the match, first line only, trimmed;
 * "…" in front when it does not start at a line start.
 */
export function snippetAt(text: string, match: Span): string {
  const lineStart = text.lastIndexOf('\n', match.start - 1) + 1;
  let start = match.start - lineStart > LEAD_LIMIT ? match.start - LEAD : lineStart;
  // Never cut a surrogate pair in half.
  if (start > lineStart && isLowSurrogate(text.charCodeAt(start))) start--;
  let end = Math.min(text.length, match.end + TAIL);
  if (end < text.length && isLowSurrogate(text.charCodeAt(end))) end++;
  let piece = text.slice(start, end);
  const nl = piece.search(/\r?\n|\r/);
  if (nl >= 0) piece = piece.slice(0, nl);
  piece = piece.trim();
  return start !== lineStart ? '…' + piece : piece;
}

function isLowSurrogate(c: number): boolean {
  return c >= 0xdc00 && c <= 0xdfff;
}

/** Splits a line around the first case-insensitive occurrence of the query. */
export function splitHighlight(line: string, lowerQuery: string): [string, string, string] | null {
  const m = findInsensitive(line, lowerQuery);
  if (!m || m.end === m.start) return null;
  return [line.slice(0, m.start), line.slice(m.start, m.end), line.slice(m.end)];
}
