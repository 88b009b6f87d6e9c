// Enter that knows Markdown: it moves through table rows, adds a row at a
// table's end (or, on an empty last row, takes that row away and leaves the
// table on a plain line), and continues task, bullet, numbered and quote lines (or ends
// them on an empty item). The continuation rules apply only to lines that the
// line model classifies as such, so "- x" inside a fenced code block is
// plain text and gets a plain line break.

import type { LineSource } from './caret-motion';
import type { Position } from '../model/position';

/** The parts of a table the keys need (cells carry their line and columns). */
export interface TableCellLike {
  line: number;
  innerStartCol: number;
  innerEndCol: number;
  startCol: number;
  endCol: number;
  text: string;
}

export interface TableLike {
  startLine: number;
  endLine: number;
  alignments: readonly unknown[];
  header: readonly TableCellLike[];
  rows: readonly (readonly TableCellLike[])[];
}

/** Read access to the line model. */
export interface LineKinds {
  getLine(i: number): { kind: string };
  getTableAtLine(line: number): TableLike | null | undefined;
}

/** Nothing, a caret move without a change, or a replacement with the caret after it. */
export type KeyPlan =
  | { kind: 'none' }
  | { kind: 'move'; caret: Position }
  | { kind: 'edit'; from: Position; to: Position; text: string; caret: Position };

const CONTINUED_KINDS = new Set(['task', 'ul', 'ol', 'blockquote']);

const TASK = /^(\s*[-*+]\s+\[[ xX]\]\s+)(.*)$/;
const BULLET = /^(\s*[-*+]\s+)(.*)$/;
const NUMBERED = /^(\s*)(\d+)(\.\s+)(.*)$/;
const QUOTE = /^(\s*(?:>\s?)+)(.*)$/;

function isBlank(text: string): boolean {
  return text.trim() === '';
}

/** The cells of a table row, or none for a line outside the header and body. */
function rowCells(table: TableLike, line: number): readonly TableCellLike[] | null {
  if (line === table.startLine) return table.header;
  const index = line - table.startLine - 2;
  return index >= 0 && index < table.rows.length ? table.rows[index] : null;
}

function clampInto(src: LineSource, p: Position): Position {
  const line = Math.max(0, Math.min(p.line, src.lineCount - 1));
  return { line, col: Math.max(0, Math.min(p.col, src.getLine(line).length)) };
}

/** What Enter does at a collapsed caret. */
export function planSmartEnter(src: LineSource, model: LineKinds, caret: Position): KeyPlan {
  const { line, col } = caret;
  // A plain line break needs nothing of the line's text: a long line is read whole only for a table row or a list item.
  const length = src.getLineText(line).length;
  const breakHere = (insert: string): KeyPlan => ({
    kind: 'edit',
    from: caret,
    to: caret,
    text: insert,
    caret: { line: line + 1, col: insert.length - 1 },
  });
  const emptyLine = (): KeyPlan => ({ kind: 'edit', from: { line, col: 0 }, to: { line, col: length }, text: '', caret: { line, col: 0 } });

  const table = model.getTableAtLine(line);
  if (table && line !== table.startLine + 1) {
    if (line < table.endLine) {
      const next = line === table.startLine ? line + 2 : line + 1;
      const cells = rowCells(table, next);
      const target = cells && cells.length > 0 ? { line: next, col: cells[0].startCol } : { line: next, col: 2 };
      return { kind: 'move', caret: clampInto(src, target) };
    }
    // An empty last row is the way out of a table: without it, a table at
    // the end of the note would keep every line below out of reach.
    const cells = rowCells(table, line);
    if (line > table.startLine + 1 && cells && cells.every((c) => c.text === '')) return emptyLine();
    const columns = Math.max(1, table.alignments.length);
    const row = `| ${new Array<string>(columns).fill('   ').join(' | ')} |`;
    const end = { line, col: length };
    return { kind: 'edit', from: end, to: end, text: `\n${row}`, caret: { line: line + 1, col: 2 } };
  }

  if (CONTINUED_KINDS.has(model.getLine(line).kind)) {
    const text = src.getLine(line);
    let m = TASK.exec(text);
    if (m && col >= m[1].length) {
      if (isBlank(m[2])) return emptyLine();
      return breakHere(`\n${m[1].replace(/\[[xX]\]/, '[ ]')}`);
    }
    m = BULLET.exec(text);
    if (m && col >= m[1].length) {
      if (isBlank(m[2])) return emptyLine();
      return breakHere(`\n${m[1]}`);
    }
    m = NUMBERED.exec(text);
    if (m && col >= m[1].length + m[2].length + m[3].length) {
      if (isBlank(m[4])) return emptyLine();
      return breakHere(`\n${m[1]}${(BigInt(m[2]) + 1n).toString()}${m[3]}`);
    }
    m = QUOTE.exec(text);
    if (m && col >= m[1].length) {
      if (isBlank(m[2])) return emptyLine();
      return breakHere(`\n${m[1].endsWith(' ') ? m[1] : `${m[1]} `}`);
    }
  }
  return breakHere('\n');
}
