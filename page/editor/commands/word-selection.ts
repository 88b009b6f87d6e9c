// What a double press or a double tap selects (a word, by the platform's
// word segmentation) and what a triple press selects (a line).

import type { LineSource } from './caret-motion';
import type { Position, Selection } from '../model/position';
import { collapsedSelection } from '../model/position';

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
