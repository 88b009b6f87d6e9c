// Tab that knows Markdown: it moves between table cells, indents list items
// and outdents lines. Indenting applies only to lines that the line model
// classifies as list items or tasks.

import type { LineSource } from './caret-motion';
import type { Position } from '../model/position';
import type { KeyPlan, LineKinds, TableCellLike, TableLike } from './smart-enter';

const INDENTED_KINDS = new Set(['task', 'ul', 'ol']);
const LIST_LINE = /^\s*(?:[-*+]|\d+\.)\s/;
const OUTDENT = /^( {1,2}|\t)/;

/** The header's cells, then every body row's, in order. */
function cellSequence(table: TableLike): TableCellLike[] {
  const all: TableCellLike[] = [...table.header];
  for (const row of table.rows) all.push(...row);
  return all;
}

/** The table cell to go to from the caret, or null when Tab is not a cell move. */
function cellMove(model: LineKinds, caret: Position, outdent: boolean): Position | null {
  const table = model.getTableAtLine(caret.line);
  if (!table) return null;
  const cells = cellSequence(table);
  const index = cells.findIndex((c) => c.line === caret.line && c.innerStartCol <= caret.col && caret.col <= c.innerEndCol);
  if (index < 0) return null;
  const target = cells[index + (outdent ? -1 : 1)];
  return target ? { line: target.line, col: target.endCol } : null;
}

/**
 * What Tab (or Shift+Tab with `outdent`) does. `selectionFrom` and
 * `selectionTo` are the ordered selection; the caret is its head.
 */
export function planSmartTab(
  src: LineSource,
  model: LineKinds,
  caret: Position,
  selectionFrom: Position,
  selectionTo: Position,
  outdent: boolean,
): KeyPlan {
  const move = cellMove(model, caret, outdent);
  if (move) return { kind: 'move', caret: move };
  const line = caret.line;
  const text = src.getLine(line);
  if (outdent) {
    const m = OUTDENT.exec(text);
    if (!m) return { kind: 'none' };
    const width = m[1].length;
    return {
      kind: 'edit',
      from: { line, col: 0 },
      to: { line, col: width },
      text: '',
      caret: { line, col: Math.max(0, caret.col - width) },
    };
  }
  if (INDENTED_KINDS.has(model.getLine(line).kind) && LIST_LINE.test(text)) {
    const start = { line, col: 0 };
    return { kind: 'edit', from: start, to: start, text: '  ', caret: { line, col: caret.col + 2 } };
  }
  return { kind: 'edit', from: selectionFrom, to: selectionTo, text: '  ', caret: { line: selectionFrom.line, col: selectionFrom.col + 2 } };
}
