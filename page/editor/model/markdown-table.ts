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
  return cells && delimiterAlignments(cells);
}

/** The alignments of a line already split into `cells`, or null when it is no delimiter row. */
export function delimiterAlignments(cells: readonly CellSpan[]): Alignment[] | null {
  const alignments: Alignment[] = [];
  for (const cell of cells) {
    if (!DELIMITER_CELL.test(cell.text)) return null;
    const left = cell.text.startsWith(':');
    const right = cell.text.length > 1 && cell.text.endsWith(':');
    alignments.push(left && right ? 'center' : left ? 'left' : right ? 'right' : 'none');
  }
  return alignments;
}

/**
 * Rows built before, offered again so that a rebuilt table splits and
 * tokenizes only the lines that changed. `get` must return cells built from
 * the line's present text (at any line, row or alignments), or nothing.
 */
export interface RowCache {
  get(line: number): TableCell[] | undefined;
  /** Remembers the cells built for a line that splits into `cellCount` cells. */
  set(line: number, cells: TableCell[], cellCount: number): void;
}

/**
 * The table whose header is `headerLine` and whose last line is `lastLine`.
 * Rows from `cache` with as many cells as the table has columns are taken
 * over, moved to their line and row, rather than split and tokenized again.
 */
export function buildTable(lines: readonly string[], headerLine: number, lastLine: number, alignments: Alignment[], cache?: RowCache): TableModel {
  const row = (line: number): TableCell[] => {
    const rowIndex = line === headerLine ? 0 : line - headerLine - 1;
    const kept = cache?.get(line);
    if (kept !== undefined && kept.length === alignments.length) return moveRow(kept, line, rowIndex, alignments);
    const spans = splitTableCells(lines[line]);
    const cells = tableRow(lines[line], line, rowIndex, alignments, spans);
    if (spans !== null) cache?.set(line, cells, spans.length);
    return cells;
  };
  const header = row(headerLine);
  const rows: TableCell[][] = new Array(Math.max(0, lastLine - headerLine - 1));
  for (let line = headerLine + 2; line <= lastLine; line++) rows[line - headerLine - 2] = row(line);
  return { startLine: headerLine, endLine: lastLine, alignments, header, rows };
}

/**
 * A line's cells fitted to the table's columns: extra cells dropped, missing
 * ones empty at the line's end. `spans` is the line already split, if known.
 */
export function tableRow(text: string, line: number, rowIndex: number, alignments: readonly Alignment[], spans = splitTableCells(text)): TableCell[] {
  const end = text.length;
  return alignments.map((align, colIndex) => {
    const span = spans?.[colIndex] ?? { innerStartCol: end, innerEndCol: end, startCol: end, endCol: end, text: '' };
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

/**
 * Gives a row's cells, in place, another line, row index and alignments
 * (as many as the cells); what they hold of the line's text stays valid.
 */
export function moveRow(cells: TableCell[], line: number, rowIndex: number, alignments: readonly Alignment[]): TableCell[] {
  for (let k = 0; k < cells.length; k++) {
    const cell = cells[k];
    cell.line = line;
    cell.rowIndex = rowIndex;
    cell.align = alignments[k];
  }
  return cells;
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
