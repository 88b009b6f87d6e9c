// Moving positions through replacements without looking at the text. This
// lets positions recorded against an older state of the text (undo records,
// selections) follow a change made now, by line and column arithmetic alone.
// It agrees with `transformOffset` of the operation layer: an insertion at a
// position pushes the position behind it ("after"), and a position inside a
// deleted span moves to the end of what replaced it.

import { comparePositions } from './position';
import type { Position } from './position';

/** The text between `from` and `to` (ordered, old coordinates) became `text`. */
export interface Replacement {
  from: Position;
  to: Position;
  text: string;
}

/**
 * Which side of a replacement that starts exactly at a position the position
 * takes. "after": behind the inserted text (the offset rule of the operation
 * layer). "before": in front of the whole replacement, so that the end of a
 * range does not swallow text typed right behind it. "afterInsertion":
 * behind a pure insertion, in front of anything that also removes text.
 */
export type Bias = 'before' | 'after' | 'afterInsertion';

/** Where the replacement's new text ends, in new coordinates. */
export function replacementEnd(r: Replacement): Position {
  let breaks = 0;
  let lastBreak = -1;
  for (let i = r.text.indexOf('\n'); i >= 0; i = r.text.indexOf('\n', i + 1)) {
    breaks++;
    lastBreak = i;
  }
  return breaks === 0
    ? { line: r.from.line, col: r.from.col + r.text.length }
    : { line: r.from.line + breaks, col: r.text.length - lastBreak - 1 };
}

/** `p` moved through one replacement (`p` itself when the replacement lies after it). */
export function mapPosition(p: Position, r: Replacement, bias: Bias = 'after'): Position {
  const atFrom = comparePositions(p, r.from);
  if (atFrom < 0) return p;
  if (atFrom === 0 && (bias === 'before' || (bias === 'afterInsertion' && comparePositions(r.from, r.to) !== 0))) return p;
  const end = replacementEnd(r);
  if (comparePositions(p, r.to) < 0) return end;
  if (p.line === r.to.line) return { line: end.line, col: end.col + (p.col - r.to.col) };
  return end.line === r.to.line ? p : { line: p.line + end.line - r.to.line, col: p.col };
}

/**
 * `p` moved through several replacements that do not overlap, all in the
 * coordinates of the same old text and sorted ascending. They are taken from
 * the last to the first, so that each is still in the coordinates it names.
 */
export function mapPositionThrough(p: Position, rs: readonly Replacement[], bias: Bias = 'after'): Position {
  let q = p;
  for (let i = rs.length - 1; i >= 0; i--) q = mapPosition(q, rs[i], bias);
  return q;
}

/**
 * Whether two replacements of the same text interfere: one removes text the
 * other removes or inserts into, or inserts strictly inside the other's
 * span. Replacements that merely meet at an end do not.
 */
export function replacementsOverlap(a: Replacement, b: Replacement): boolean {
  const aEmpty = comparePositions(a.from, a.to) === 0;
  const bEmpty = comparePositions(b.from, b.to) === 0;
  if (aEmpty && bEmpty) return false;
  if (aEmpty) return strictlyInside(a.from, b);
  if (bEmpty) return strictlyInside(b.from, a);
  return comparePositions(a.from, b.to) < 0 && comparePositions(b.from, a.to) < 0;
}

function strictlyInside(p: Position, r: Replacement): boolean {
  return comparePositions(r.from, p) < 0 && comparePositions(p, r.to) < 0;
}

/**
 * A replacement moved through others of the same old text that it does not
 * overlap: its start with `startBias`, its end (of a span that removes text)
 * kept in front of text inserted right behind it.
 */
export function mapReplacement(r: Replacement, through: readonly Replacement[], startBias: Bias): Replacement {
  const empty = comparePositions(r.from, r.to) === 0;
  const from = mapPositionThrough(r.from, through, startBias);
  const to = empty ? from : mapPositionThrough(r.to, through, 'before');
  return from === r.from && to === r.to ? r : { from, to, text: r.text };
}
