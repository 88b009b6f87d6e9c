// Cutting a note into pieces that render the same alone as inside the whole
// note, so an edit re-renders only the piece it touched.
//
// A cut goes before a line that starts at the left margin after a blank line,
// outside fenced code, and that cannot continue what came before: not a list
// item (lists continue across blank lines) and not indented. A note with link
// reference definitions is one piece, since a definition anywhere applies to
// links everywhere.

export interface Segment {
  /** The piece's text, without the line break that ends it. */
  text: string;
  /** The note line the piece starts on (0-based). */
  firstLine: number;
  /** Where the piece starts in the note's text. */
  start: number;
}

export const REFERENCE_DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const CONTINUES = /^(?:[ \t]|[-+*](?:[ \t]|$)|\d{1,9}[.)](?:[ \t]|$))/;

export function previewSegments(text: string): Segment[] {
  if (REFERENCE_DEFINITION.test(text)) return [{ text, firstLine: 0, start: 0 }];
  return segmentsFrom(text, 0, 0, () => false);
}

/**
 * Cuts `text` from `start`, a place where a piece begins (line `firstLine`),
 * to its end, or up to a cut at which `stopAt` says the rest is known: every
 * cut starts afresh (outside a fence, after a blank line), so what follows a
 * cut depends only on the text after it.
 */
export function segmentsFrom(text: string, start: number, firstLine: number, stopAt: (offset: number) => boolean): Segment[] {
  const segments: Segment[] = [];
  let segmentStart = start;
  let segmentLine = firstLine;
  let line = firstLine;
  let lineStart = start;
  let previousBlank = false;
  let fence: string | null = null;
  while (lineStart <= text.length) {
    let lineEnd = text.indexOf('\n', lineStart);
    if (lineEnd < 0) lineEnd = text.length;
    const content = text.slice(lineStart, lineEnd);
    const blank = content.trim() === '';
    if (fence === null && previousBlank && !blank && line > segmentLine && !CONTINUES.test(content)) {
      segments.push({ text: text.slice(segmentStart, lineStart - 1), firstLine: segmentLine, start: segmentStart });
      if (stopAt(lineStart)) return segments;
      segmentStart = lineStart;
      segmentLine = line;
    }
    const marker = FENCE.exec(content);
    if (fence === null) {
      if (marker) fence = marker[1];
    } else if (marker && marker[1][0] === fence[0] && marker[1].length >= fence.length && content.trim() === marker[1]) {
      fence = null;
    }
    previousBlank = blank;
    line++;
    lineStart = lineEnd + 1;
  }
  segments.push({ text: text.slice(segmentStart), firstLine: segmentLine, start: segmentStart });
  return segments;
}
