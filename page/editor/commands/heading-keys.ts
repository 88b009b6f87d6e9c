// Keys at the start of a heading's text in the hybrid view. There the text
// visibly starts after the "## " marker, so Backspace at that point takes
// the heading away (the line becomes a paragraph) instead of eating the
// marker's space and leaving "##Title" behind, and Home stops at that point
// before going on to the marker.

import type { Position } from '../model/position';
import type { KeyPlan } from './smart-enter';

/** The parts of a classified line these keys read. */
export interface MarkedLine {
  kind: string;
  contentStartCol: number;
  headingLevel?: number;
}

function isMarkedHeading(parsed: MarkedLine): boolean {
  return parsed.kind === 'heading' && parsed.contentStartCol > 0;
}

/**
 * Backspace at the start of a heading's text (anywhere in the white space
 * between the hashes and the text): marker and space go, the caret stays at
 * the text.
 */
export function headingBackspace(parsed: MarkedLine, caret: Position): KeyPlan | null {
  if (!isMarkedHeading(parsed) || caret.col <= (parsed.headingLevel ?? 0) || caret.col > parsed.contentStartCol) return null;
  const start = { line: caret.line, col: 0 };
  return { kind: 'edit', from: start, to: { line: caret.line, col: parsed.contentStartCol }, text: '', caret: start };
}

/** Home on a heading: to the start of its text, and from there (or inside the marker) to column 0. */
export function headingHome(parsed: MarkedLine, caret: Position): Position | null {
  if (!isMarkedHeading(parsed)) return null;
  return { line: caret.line, col: caret.col > parsed.contentStartCol ? parsed.contentStartCol : 0 };
}
