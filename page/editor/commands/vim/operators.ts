// What the operators do to a range once a motion, a text object or a
// visual selection has named it, and to whole lines ("dd", "Y", ">>").
// Every edit is one `replaceRange` of the host, so it is one undo record;
// "change" opens the undo group before its edit, so that the deletion and
// what is typed afterwards undo together.

import type { Position, Range } from '../../model/position';
import { collapsedSelection } from '../../model/position';
import type { VimHost } from '../vim-port';
import type { Register } from './register';
import type { Operator } from './vim-state';
import { clampCol, firstNonBlank } from './vim-text';
import type { VimText } from './vim-text';

export interface OperatorTarget {
  text: VimText;
  host: VimHost;
  setRegister(register: Register): void;
  setStatus(message: string): void;
  /** Opens the undo group and enters insert mode, before the change's edit. */
  beginChange(): void;
}

const OUTDENT = /^( {1,2}|\t)/;

function rangeText(text: VimText, range: Range): string {
  const { from, to } = range;
  if (from.line === to.line) return text.getLine(from.line).slice(from.col, to.col);
  const parts = [text.getLine(from.line).slice(from.col)];
  for (let l = from.line + 1; l < to.line; l++) parts.push(text.getLine(l));
  parts.push(text.getLine(to.line).slice(0, to.col));
  return parts.join('\n');
}

/** The lines a range covers; one that ends at the start of a later line leaves that line out. */
function coveredLines(range: Range): [number, number] {
  const last = range.to.col === 0 && range.to.line > range.from.line ? range.to.line - 1 : range.to.line;
  return [range.from.line, last];
}

/**
 * Applies `op` to an ordered range. A line-wise range acts on its whole
 * lines exactly as a doubled operator would: deleting lines takes their
 * line breaks with them (also at the end of the text), and changing them
 * leaves one empty line to type in, rather than joining the typed text to
 * the line that followed.
 */
export function operateOnRange(t: OperatorTarget, op: Operator, range: Range, linewise: boolean): void {
  if (linewise || op === 'indent' || op === 'outdent') {
    const [first, last] = coveredLines(range);
    operateOnLines(t, op, first, last - first + 1);
    if (op === 'yank') t.host.setSelection(collapsedSelection(range.from));
    return;
  }
  const { from, to } = range;
  const removed = rangeText(t.text, range);
  t.setRegister({ text: removed, linewise: false });
  if (op === 'yank') {
    t.host.setSelection(collapsedSelection(from));
    t.setStatus('Yanked');
    return;
  }
  if (op === 'change') {
    t.beginChange();
    t.host.replaceRange(from, to, '', from);
    return;
  }
  if (removed === '') return;
  const after = t.text.getLine(from.line).slice(0, from.col) + t.text.getLine(to.line).slice(to.col);
  t.host.replaceRange(from, to, '', { line: from.line, col: clampCol(after, from.col) });
}

/** Applies `op` to `count` lines from `first` (limited to the text). */
export function operateOnLines(t: OperatorTarget, op: Operator, first: number, count: number): void {
  const { text, host } = t;
  const last = Math.min(first + count - 1, text.lineCount - 1);
  const lines: string[] = [];
  for (let l = first; l <= last; l++) lines.push(text.getLine(l));
  const start: Position = { line: first, col: 0 };
  const end: Position = { line: last, col: lines[lines.length - 1].length };
  if (op === 'indent' || op === 'outdent') {
    const shifted = lines.map((line) => (op === 'indent' ? `  ${line}` : line.replace(OUTDENT, '')));
    const caret = { line: first, col: firstNonBlank(shifted[0]) };
    if (shifted.every((line, i) => line === lines[i])) host.setSelection(collapsedSelection(caret));
    else host.replaceRange(start, end, shifted.join('\n'), caret);
    return;
  }
  t.setRegister({ text: lines.join('\n'), linewise: true });
  if (op === 'yank') {
    t.setStatus(`${lines.length} line${lines.length === 1 ? '' : 's'} yanked`);
    return;
  }
  if (op === 'change') {
    t.beginChange();
    host.replaceRange(start, end, '', start);
    return;
  }
  if (last + 1 < text.lineCount) {
    const caret = { line: first, col: firstNonBlank(text.getLine(last + 1)) };
    host.replaceRange(start, { line: last + 1, col: 0 }, '', caret);
  } else if (first > 0) {
    const above = text.getLine(first - 1);
    host.replaceRange({ line: first - 1, col: above.length }, end, '', { line: first - 1, col: firstNonBlank(above) });
  } else {
    host.replaceRange(start, end, '', start);
  }
}
