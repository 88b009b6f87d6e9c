// What presses select: a double press or a double tap a word (by the
// platform's word segmentation), a triple press a line; and how a drag that
// follows such a press extends the selection without losing that unit.

import type { LineSource } from './caret-motion';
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

/**
 * The word around `pos` in `text` (its line) by the platform's word
 * segmentation: the segment containing the column, else the one containing
 * the column before; collapsed at the column when neither is a word.
 */
export function wordSelectionAt(text: string, pos: Position): Selection {
  const segments = segmentsOf(text);
  const find = (col: number) => segments.find((s) => col >= s.index && col < s.index + s.segment.length && s.isWordLike);
  const word = find(pos.col) ?? (pos.col > 0 ? find(pos.col - 1) : undefined);
  if (!word) return collapsedSelection(pos);
  return { anchor: { line: pos.line, col: word.index }, head: { line: pos.line, col: word.index + word.segment.length } };
}

/** The whole line of `line`, with its line break when another line follows. */
export function lineSelectionAt(src: LineSource, line: number): Selection {
  const anchor = { line, col: 0 };
  if (line + 1 < src.lineCount) return { anchor, head: { line: line + 1, col: 0 } };
  return { anchor, head: { line, col: src.getLine(line).length } };
}

/** The word (double press) or line (triple press) a press selects; null for a single press or a point without a word. */
export function pressUnit(src: LineSource, p: Position, clickCount: number): Range | null {
  if (clickCount < 2) return null;
  const unit = clickCount === 2 ? wordSelectionAt(src.getLine(p.line), p) : lineSelectionAt(src, p.line);
  return isCollapsed(unit) ? null : selectionRange(unit);
}

/** The selection while dragging to `head` from a press that selected `unit`: the unit, widened towards the head. */
export function dragFromUnit(unit: Range, head: Position): Selection {
  if (comparePositions(head, unit.from) < 0) return { anchor: unit.to, head };
  return { anchor: unit.from, head: comparePositions(head, unit.to) > 0 ? head : unit.to };
}
