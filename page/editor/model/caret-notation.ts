// A compact way to write a text with its selection, used by the editor's
// tests: "- a|b" is the text "- ab" with the caret after "a"; "^ab|" selects
// "ab" from the anchor "^" to the head "|". Other marks can be chosen for
// texts that contain these characters.

import type { Position, Selection } from './position';

export interface CaretMarks {
  head: string;
  anchor: string;
}

export const DEFAULT_MARKS: CaretMarks = { head: '|', anchor: '^' };

function positionAt(text: string, offset: number): Position {
  let line = 0;
  let start = 0;
  for (let i = text.indexOf('\n'); i >= 0 && i < offset; i = text.indexOf('\n', i + 1)) {
    line++;
    start = i + 1;
  }
  return { line, col: offset - start };
}

/** The text without marks and the selection they stand for (a caret at the head). */
export function parseCaret(marked: string, marks: CaretMarks = DEFAULT_MARKS): { text: string; selection: Selection } {
  const head = marked.indexOf(marks.head);
  if (head < 0) throw new Error(`no caret mark in ${JSON.stringify(marked)}`);
  const anchor = marked.indexOf(marks.anchor);
  if (anchor < 0) {
    const text = marked.slice(0, head) + marked.slice(head + marks.head.length);
    const p = positionAt(text, head);
    return { text, selection: { anchor: p, head: { ...p } } };
  }
  const first = Math.min(head, anchor);
  const second = Math.max(head, anchor);
  const firstLen = first === head ? marks.head.length : marks.anchor.length;
  const secondLen = second === head ? marks.head.length : marks.anchor.length;
  const text = marked.slice(0, first) + marked.slice(first + firstLen, second) + marked.slice(second + secondLen);
  const headOffset = head < anchor ? head : head - marks.anchor.length;
  const anchorOffset = anchor < head ? anchor : anchor - marks.head.length;
  return { text, selection: { anchor: positionAt(text, anchorOffset), head: positionAt(text, headOffset) } };
}

function offsetAt(text: string, p: Position): number {
  let offset = 0;
  for (let line = 0; line < p.line; line++) {
    const nl = text.indexOf('\n', offset);
    if (nl < 0) return text.length;
    offset = nl + 1;
  }
  return offset + p.col;
}

/** The text with the selection written in: only the head mark for a caret. */
export function formatCaret(text: string, selection: Selection, marks: CaretMarks = DEFAULT_MARKS): string {
  const head = offsetAt(text, selection.head);
  const anchor = offsetAt(text, selection.anchor);
  if (head === anchor) return text.slice(0, head) + marks.head + text.slice(head);
  const [first, firstMark, second, secondMark] =
    anchor < head ? [anchor, marks.anchor, head, marks.head] : [head, marks.head, anchor, marks.anchor];
  return text.slice(0, first) + firstMark + text.slice(first, second) + secondMark + text.slice(second);
}
