// What presses select: a double press or a double tap a word (by the
// platform's word segmentation), a triple press a line; and how a drag that
// follows such a press extends the selection without losing that unit.

import type { LineSource } from './caret-motion';
import type { LineText } from '../model/long-text';
import type { Position, Range, Selection } from '../model/position';
import { collapsedSelection, comparePositions, isCollapsed, selectionRange } from '../model/position';

interface WordSegment {
  index: number;
  segment: string;
  isWordLike?: boolean;
}

function segmentsOf(text: string): WordSegment[] {
  const Segmenter = (Intl as unknown as { Segmenter?: typeof Intl.Segmenter }).Segmenter;
  const segments: WordSegment[] = [];
  if (Segmenter) {
    for (const s of new Segmenter(undefined, { granularity: 'word' }).segment(text)) segments.push(s);
  } else {
    for (const m of text.matchAll(/[\p{L}\p{M}\p{N}_]+|[^\p{L}\p{M}\p{N}_]/gu)) {
      segments.push({ index: m.index, segment: m[0], isWordLike: /[\p{L}\p{N}]/u.test(m[0]) });
    }
  }
  return segments;
}

/** The code units read on each side of a column at first when looking for its word. */
const WORD_REACH = 256;

/**
 * The word around `pos` in `text` (its line) by the platform's word
 * segmentation: the segment containing the column, else the one containing
 * the column before; collapsed at the column when neither is a word.
 *
 * Only a stretch around the column is segmented, so that a press in a long
 * line reads a few hundred characters of it rather than all of it. A word
 * that reaches an edge of the stretch may go on past it, so the stretch is
 * then widened and the word looked for again.
 */
export function wordSelectionAt(text: LineText, pos: Position): Selection {
  for (let reach = WORD_REACH; ; reach *= 4) {
    const start = Math.max(0, pos.col - reach);
    const end = Math.min(text.length, pos.col + reach);
    const whole = start === 0 && end === text.length;
    const segments = segmentsOf(text.slice(start, end));
    const find = (col: number) => segments.find((s) => col >= s.index && col < s.index + s.segment.length && s.isWordLike);
    const col = pos.col - start;
    const word = find(col) ?? (col > 0 ? find(col - 1) : undefined);
    const cut = word !== undefined && ((start > 0 && word.index === 0) || (end < text.length && word.index + word.segment.length === end - start));
    if (cut && !whole) continue;
    if (!word) return collapsedSelection(pos);
    return { anchor: { line: pos.line, col: start + word.index }, head: { line: pos.line, col: start + word.index + word.segment.length } };
  }
}

/** The whole line of `line`, with its line break when another line follows. */
export function lineSelectionAt(src: LineSource, line: number): Selection {
  const anchor = { line, col: 0 };
  if (line + 1 < src.lineCount) return { anchor, head: { line: line + 1, col: 0 } };
  return { anchor, head: { line, col: src.getLineText(line).length } };
}

/** The word (double press) or line (triple press) a press selects; null for a single press or a point without a word. */
export function pressUnit(src: LineSource, p: Position, clickCount: number): Range | null {
  if (clickCount < 2) return null;
  const unit = clickCount === 2 ? wordSelectionAt(src.getLineText(p.line), p) : lineSelectionAt(src, p.line);
  return isCollapsed(unit) ? null : selectionRange(unit);
}

/** The selection while dragging to `head` from a press that selected `unit`: the unit, widened towards the head. */
export function dragFromUnit(unit: Range, head: Position): Selection {
  if (comparePositions(head, unit.from) < 0) return { anchor: unit.to, head };
  return { anchor: unit.from, head: comparePositions(head, unit.to) > 0 ? head : unit.to };
}
