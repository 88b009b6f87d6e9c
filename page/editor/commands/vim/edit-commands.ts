// The normal-mode commands that edit without an operator: "x", "X", "s",
// "D", "C", "r", "J", "o", "O", "p" and "P". Each makes one edit through the
// host; those that end in insert mode open the undo group first, so one
// undo takes back their deletion together with what was typed after it.

import { nextCodePointBoundary } from '../../model/code-point';
import type { Position } from '../../model/position';
import type { OperatorTarget } from './operators';
import { planPut } from './register';
import type { Register } from './register';
import { charsLeft, charsRight, clampCol } from './vim-text';

export type EditTarget = OperatorTarget;

function deleteInLine(t: EditTarget, line: number, from: number, to: number, caretCol?: number): void {
  const text = t.text.getLine(line);
  const after = text.slice(0, from) + text.slice(to);
  t.setRegister({ text: text.slice(from, to), linewise: false });
  t.host.replaceRange({ line, col: from }, { line, col: to }, '', { line, col: caretCol ?? clampCol(after, from) });
}

/** "x": `count` characters from the cursor, not past the line's end. */
export function deleteChars(t: EditTarget, at: Position, count: number): void {
  const text = t.text.getLine(at.line);
  if (text === '') return;
  deleteInLine(t, at.line, at.col, charsRight(text, at.col, count));
}

/** "X": `count` characters before the cursor. */
export function deleteCharsBefore(t: EditTarget, at: Position, count: number): void {
  if (at.col === 0) return;
  const from = charsLeft(t.text.getLine(at.line), at.col, count);
  deleteInLine(t, at.line, from, at.col, from);
}

/** "s": the undo group opens before the deletion, as for "c". */
export function substituteChars(t: EditTarget, at: Position, count: number): void {
  t.beginChange();
  const text = t.text.getLine(at.line);
  if (text !== '') deleteInLine(t, at.line, at.col, charsRight(text, at.col, count), at.col);
}

/** "D", and "C" with `change`: from the cursor to the line's end. */
export function deleteToLineEnd(t: EditTarget, at: Position, change: boolean): void {
  if (change) t.beginChange();
  const length = t.text.getLine(at.line).length;
  if (at.col >= length) {
    if (change) t.host.setSelection({ anchor: { ...at }, head: { ...at } });
    return;
  }
  deleteInLine(t, at.line, at.col, length, change ? at.col : undefined);
}

/** "r": the character under the cursor becomes `char`; the cursor stays. */
export function replaceChar(t: EditTarget, at: Position, char: string): void {
  const text = t.text.getLine(at.line);
  if (text === '') return;
  t.host.replaceRange(at, { line: at.line, col: nextCodePointBoundary(text, at.col) }, char, at);
}

/** Replace mode: the character under the cursor, or past the line's end a new one; the cursor moves on. */
export function overtypeChar(t: EditTarget, at: Position, char: string): void {
  const text = t.text.getLine(at.line);
  const end = at.col < text.length ? nextCodePointBoundary(text, at.col) : text.length;
  const from = Math.min(at.col, text.length);
  t.host.replaceRange({ line: at.line, col: from }, { line: at.line, col: end }, char, { line: at.line, col: from + char.length });
}

/**
 * "J": the next `joins` lines are joined onto the cursor's line, each
 * without its leading white space and with one space between when both
 * sides have text. The cursor goes to the last join.
 */
export function joinLines(t: EditTarget, line: number, joins: number): void {
  const last = Math.min(line + joins, t.text.lineCount - 1);
  if (last === line) return;
  const first = t.text.getLine(line);
  let joined = first;
  let joinAt = first.length;
  for (let l = line + 1; l <= last; l++) {
    const next = t.text.getLine(l).replace(/^[ \t]+/, '');
    joinAt = joined.length;
    if (joined !== '' && next !== '') joined += ' ';
    joined += next;
  }
  t.host.replaceRange(
    { line, col: first.length },
    { line: last, col: t.text.getLine(last).length },
    joined.slice(first.length),
    { line, col: clampCol(joined, joinAt) },
  );
}

/** "o" (below) and "O" (above): a new empty line, in insert mode, nothing carried over from the line. */
export function openLine(t: EditTarget, line: number, below: boolean): void {
  t.beginChange();
  if (below) {
    const end = { line, col: t.text.getLine(line).length };
    t.host.replaceRange(end, end, '\n', { line: line + 1, col: 0 });
  } else {
    const start = { line, col: 0 };
    t.host.replaceRange(start, start, '\n', start);
  }
}

/** "p" and "P". */
export function put(t: EditTarget, at: Position, register: Register | null, before: boolean, count: number): void {
  const plan = planPut(t.text, at, register, before, count);
  if (plan) t.host.replaceRange(plan.at, plan.at, plan.insert, plan.caret);
}
