// Pipe tables: splitting a line into cells, reading the delimiter row, and
// building the model of one detected table. Which runs of lines form tables
// is decided by the line model; these functions look at single lines.

import { tokenizeInline } from './inline-tokenizer';
import type { InlineToken } from './inline-tokenizer';
import { isWhiteSpaceCode } from './white-space';

export type Alignment = 'left' | 'center' | 'right' | 'none';

/** One cell of a table line: bounds between its pipes and of its trimmed text. */
export interface CellSpan {
  innerStartCol: number;
  innerEndCol: number;
  /** Bounds with spaces and tabs (only these) trimmed. */
  startCol: number;
  endCol: number;
  text: string;
}

export interface TableCell extends CellSpan {
  /** 0 for the header; a body line's line − startLine − 1. */
  rowIndex: number;
  colIndex: number;
  line: number;
  /** Tokens of the trimmed text, in columns of the line. */
  tokens: InlineToken[];
  align: Alignment;
}

/** Invariant: every row, the header included, has exactly `alignments.length` cells. */
export interface TableModel {
  startLine: number;
  /** The last body line, or the delimiter line when there is no body. */
  endLine: number;
  alignments: Alignment[];
  header: TableCell[];
  rows: TableCell[][];
}

const BACKSLASH = 0x5c;
const PIPE = 0x7c;

/** The cells of a table line, or null when it has no unescaped pipe. */
export function splitTableCells(text: string): CellSpan[] | null {
  const n = text.length;
  let firstSolid = 0;
  while (firstSolid < n && isWhiteSpaceCode(text.charCodeAt(firstSolid))) firstSolid++;
  if (firstSolid === n || text.indexOf('|') < 0) return null;
  let lastSolid = n - 1;
  while (isWhiteSpaceCode(text.charCodeAt(lastSolid))) lastSolid--;
  const separators: number[] = [];
  for (let i = 0; i < n; i++) {
    const unit = text.charCodeAt(i);
    if (unit === BACKSLASH) i++;
    else if (unit === PIPE) separators.push(i);
  }
  if (separators.length === 0) return null;
  const leading = separators[0] === firstSolid;
  const lastSeparator = separators[separators.length - 1];
  const trailing = lastSeparator === lastSolid && !(leading && separators.length === 1);
  const bounds = leading ? [] : [-1];
  for (const s of separators) bounds.push(s);
  if (!trailing) bounds.push(n);
  const cells: CellSpan[] = [];
  for (let k = 0; k + 1 < bounds.length; k++) {
    const innerStartCol = bounds[k] + 1;
    const innerEndCol = bounds[k + 1];
    let startCol = innerStartCol;
    let endCol = innerEndCol;
    while (startCol < endCol && isSpaceOrTab(text.charCodeAt(startCol))) startCol++;
    while (endCol > startCol && isSpaceOrTab(text.charCodeAt(endCol - 1))) endCol--;
    cells.push({ innerStartCol, innerEndCol, startCol, endCol, text: text.slice(startCol, endCol) });
  }
  return cells;
}

function isSpaceOrTab(unit: number): boolean {
  return unit === 0x20 || unit === 0x09;
}

const DELIMITER_CELL = /^:?-+:?$/;

/** The alignments of a delimiter row ("|---|:--:|"), or null when the line is none. */
export function parseDelimiterRow(text: string): Alignment[] | null {
  const cells = splitTableCells(text);
  if (!cells) return null;
  const alignments: Alignment[] = [];
  for (const cell of cells) {
    if (!DELIMITER_CELL.test(cell.text)) return null;
    const left = cell.text.startsWith(':');
    const right = cell.text.length > 1 && cell.text.endsWith(':');
    alignments.push(left && right ? 'center' : left ? 'left' : right ? 'right' : 'none');
  }
  return alignments;
}

/** The table whose header is `headerLine` and whose last line is `lastLine`. */
export function buildTable(lines: readonly string[], headerLine: number, lastLine: number, alignments: Alignment[]): TableModel {
  const rows: TableCell[][] = [];
  for (let line = headerLine + 2; line <= lastLine; line++) {
    rows.push(tableRow(lines[line], line, line - headerLine - 1, alignments));
  }
  return {
    startLine: headerLine,
    endLine: lastLine,
    alignments,
    header: tableRow(lines[headerLine], headerLine, 0, alignments),
    rows,
  };
}

/** A line's cells fitted to the table's columns: extra cells dropped, missing ones empty at the line's end. */
function tableRow(text: string, line: number, rowIndex: number, alignments: Alignment[]): TableCell[] {
  const spans = splitTableCells(text) ?? [];
  const end = text.length;
  return alignments.map((align, colIndex) => {
    const span = spans[colIndex] ?? { innerStartCol: end, innerEndCol: end, startCol: end, endCol: end, text: '' };
    return {
      innerStartCol: span.innerStartCol,
      innerEndCol: span.innerEndCol,
      startCol: span.startCol,
      endCol: span.endCol,
      text: span.text,
      rowIndex,
      colIndex,
      line,
      tokens: tokenizeInline(span.text, span.startCol),
      align,
    };
  });
}

/** The Markdown of a new table: a header "Column 1" …, the delimiter row and empty body rows. */
export function tableTemplate(columns = 3, rows = 2): string {
  const line = (cells: string[]) => `| ${cells.join(' | ')} |`;
  const lines = [
    line(Array.from({ length: columns }, (_, i) => `Column ${i + 1}`)),
    line(Array.from({ length: columns }, () => '---')),
  ];
  for (let r = 0; r < rows; r++) lines.push(line(Array.from({ length: columns }, () => '   ')));
  return lines.join('\n');
}
