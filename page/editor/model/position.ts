// Positions, ranges and selections of the editor. Columns and offsets count
// UTF-16 code units, the unit of the text operations that travel to
// collaborators, so that a position converts to an offset by plain addition.

/** A place in the text: zero-based line and column (UTF-16 code units). */
export interface Position {
  line: number;
  col: number;
}

/** Two positions; ordered when `from` is at or before `to`. */
export interface Range {
  from: Position;
  to: Position;
}

/** The fixed end (`anchor`) and the moving end, the caret (`head`). */
export interface Selection {
  anchor: Position;
  head: Position;
}

/** Negative, zero or positive as `a` lies before, at or after `b`. */
export function comparePositions(a: Position, b: Position): number {
  return a.line !== b.line ? a.line - b.line : a.col - b.col;
}

export function positionsEqual(a: Position, b: Position): boolean {
  return a.line === b.line && a.col === b.col;
}

export function copyPosition(p: Position): Position {
  return { line: p.line, col: p.col };
}

/** Copies of `a` and `b` in document order; `a` is `from` when they are equal. */
export function orderedRange(a: Position, b: Position): Range {
  return comparePositions(a, b) <= 0
    ? { from: copyPosition(a), to: copyPosition(b) }
    : { from: copyPosition(b), to: copyPosition(a) };
}

export function selectionRange(sel: Selection): Range {
  return orderedRange(sel.anchor, sel.head);
}

export function isCollapsed(sel: Selection): boolean {
  return positionsEqual(sel.anchor, sel.head);
}

/** A selection whose anchor and head are two separate copies of `p`. */
export function collapsedSelection(p: Position): Selection {
  return { anchor: copyPosition(p), head: copyPosition(p) };
}

export function copySelection(sel: Selection): Selection {
  return { anchor: copyPosition(sel.anchor), head: copyPosition(sel.head) };
}

/** Every CR LF pair and every lone CR replaced by LF. */
export function normalizeLineEndings(text: string): string {
  return text.indexOf('\r') < 0 ? text : text.replace(/\r\n?/g, '\n');
}
