// The one register of deletes and yanks, and where "p" and "P" put it. It
// is the interpreter's own, not the system clipboard.

import { nextCodePointBoundary, prevCodePointBoundary } from '../../model/code-point';
import type { Position } from '../../model/position';
import { firstNonBlank } from './vim-text';
import type { VimText } from './vim-text';

export interface Register {
  text: string;
  /** Whole lines, without their final line break. */
  linewise: boolean;
}

/** One insertion that puts the register, and the caret after it. */
export interface PutPlan {
  at: Position;
  insert: string;
  caret: Position;
}

/**
 * Puts `count` copies after the cursor (or before it): whole lines below
 * (above) the cursor's line with the caret on the first one's first
 * non-blank column, or characters after (at) the cursor character with the
 * caret on the last character put. Null for an empty register.
 */
export function planPut(text: VimText, head: Position, register: Register | null, before: boolean, count: number): PutPlan | null {
  if (!register || (register.text === '' && !register.linewise)) return null;
  const line = text.getLine(head.line);
  if (register.linewise) {
    const body = Array.from({ length: count }, () => register.text).join('\n');
    const firstPut = body.split('\n', 1)[0];
    if (before) return { at: { line: head.line, col: 0 }, insert: `${body}\n`, caret: { line: head.line, col: firstNonBlank(firstPut) } };
    return { at: { line: head.line, col: line.length }, insert: `\n${body}`, caret: { line: head.line + 1, col: firstNonBlank(firstPut) } };
  }
  const body = register.text.repeat(count);
  const col = before || line === '' ? Math.min(head.col, line.length) : nextCodePointBoundary(line, head.col);
  const parts = body.split('\n');
  const last = parts[parts.length - 1];
  const caretLine = head.line + parts.length - 1;
  const lastStart = parts.length === 1 ? col : 0;
  const caret = { line: caretLine, col: last === '' ? lastStart : lastStart + prevCodePointBoundary(last, last.length) };
  return { at: { line: head.line, col }, insert: body, caret };
}
