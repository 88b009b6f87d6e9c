// Pipe tables: splitting a line into cells, reading the delimiter row, and
// building the model of one detected table. Which runs of lines form tables
// is decided by the line model; these functions look at single lines.

import { tokenizeInline } from './inline-tokenizer';
import type { InlineToken } from './inline-tokenizer';
import { PLAIN_LINE_LENGTH } from './line-classifier';
import { isWhiteSpaceCode } from './white-space';

export type Alignment = 'left' | 'center' | 'right' | 'none';

/** One cell of a table line: bounds between its pipes and of its trimmed text. */
export interface CellSpan {
  innerStartCol: number;
  innerEndCol: number;
  /**
   * Bounds with spaces and tabs (only these) trimmed; in a blank cell both
   * stand after its first space of padding (at its inner start when it has
   * none).
   */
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

/**
 * One detected table. Invariant: every row, the header included, has exactly
 * `alignments.length` cells. Rows are built when first read (a table may
 * have hundreds of thousands of rows, of which a screenful is drawn); `rows`
 * reads like a list of all of them, `rowAt` and `rowCount` without one.
 */
export interface TableModel {
  startLine: number;
  /** The last body line, or the delimiter line when there is no body. */
  endLine: number;
  alignments: Alignment[];
  readonly header: TableCell[];
  readonly rows: readonly TableCell[][];
  readonly rowCount: number;
  /** The cells of body row `index` (the line startLine + 2 + index). */
  rowAt(index: number): TableCell[];
}

/**
 * Tables wider than this are not tables to the editor: their lines stay
 * what the classifier made of them and are drawn as text. Tens of thousands
 * of cells in one row cannot be laid out as a grid while typing.
 */
export const MAX_TABLE_COLUMNS = 100;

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
    // A blank cell's text would start after the one space of padding that
    // follows the opening pipe, not before the closing one: the caret goes
    // there, so what is typed reads "| Lyon    |".
    if (startCol === endCol) startCol = endCol = Math.min(innerStartCol + 1, innerEndCol);
    cells.push({ innerStartCol, innerEndCol, startCol, endCol, text: text.slice(startCol, endCol) });
  }
  return cells;
}

/**
 * How many cells `splitTableCells` gives for the line (−1 for none), without
 * building them: table detection asks this of every line with a pipe.
 */
export function countTableCells(text: string): number {
  const n = text.length;
  if (text.indexOf('|') < 0) return -1;
  let firstSolid = 0;
  while (firstSolid < n && isWhiteSpaceCode(text.charCodeAt(firstSolid))) firstSolid++;
  if (firstSolid === n) return -1;
  let lastSolid = n - 1;
  while (isWhiteSpaceCode(text.charCodeAt(lastSolid))) lastSolid--;
  let count = 0;
  let first = -1;
  let last = -1;
  for (let i = 0; i < n; i++) {
    const unit = text.charCodeAt(i);
    if (unit === BACKSLASH) i++;
    else if (unit === PIPE) {
      if (first < 0) first = i;
      last = i;
      count++;
    }
  }
  if (count === 0) return -1;
  const leading = first === firstSolid;
  const trailing = last === lastSolid && !(leading && count === 1);
  // Bounds are the separators plus a start without a leading pipe and an end without a trailing one.
  return count + (leading ? 0 : 1) + (trailing ? 0 : 1) - 1;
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
 * Where a table's rows come from: the lines of the text, and the cells
 * built for a line before (at whatever line, row or alignments), which are
 * taken over rather than split and tokenized again. `cached` must return
 * cells built from the line's present text, or nothing.
 */
export interface RowSource {
  line(index: number): string;
  cached(line: number): TableCell[] | undefined;
  /** Remembers the cells built for a line that splits into `cellCount` cells. */
  remember(line: number, cells: TableCell[], cellCount: number): void;
}

/** The table whose header is `headerLine` and whose last line is `lastLine`; rows are built on demand. */
export function buildTable(source: RowSource, headerLine: number, lastLine: number, alignments: Alignment[]): TableModel {
  return new LazyTable(source, headerLine, lastLine, alignments);
}

class LazyTable implements TableModel {
  readonly #source: RowSource;
  #rowList: readonly TableCell[][] | null = null;

  constructor(
    source: RowSource,
    public startLine: number,
    public endLine: number,
    public alignments: Alignment[],
  ) {
    this.#source = source;
  }

  get rowCount(): number {
    return Math.max(0, this.endLine - this.startLine - 1);
  }

  get header(): TableCell[] {
    return this.row(this.startLine, 0);
  }

  rowAt(index: number): TableCell[] {
    return this.row(this.startLine + 2 + index, index + 1);
  }

  /** A list view of the body rows, each built when read. */
  get rows(): readonly TableCell[][] {
    return (this.#rowList ??= rowListOf(this));
  }

  private row(line: number, rowIndex: number): TableCell[] {
    const source = this.#source;
    const kept = source.cached(line);
    if (kept !== undefined && kept.length === this.alignments.length) return moveRow(kept, line, rowIndex, this.alignments);
    const text = source.line(line);
    const spans = splitTableCells(text);
    const cells = tableRow(text, line, rowIndex, this.alignments, spans);
    if (spans !== null) source.remember(line, cells, spans.length);
    return cells;
  }
}

const INDEX = /^(?:0|[1-9]\d*)$/;

/** A read-only array-like over a table's rows that builds each row when read. */
function rowListOf(table: TableModel): readonly TableCell[][] {
  const isIndex = (key: string | symbol): key is string => typeof key === 'string' && INDEX.test(key) && Number(key) < table.rowCount;
  return new Proxy([] as TableCell[][], {
    get(target, key, receiver) {
      if (key === 'length') return table.rowCount;
      if (isIndex(key)) return table.rowAt(Number(key));
      return Reflect.get(target, key, receiver) as unknown;
    },
    has: (target, key) => isIndex(key) || Reflect.has(target, key),
    ownKeys: () => [...Array.from({ length: table.rowCount }, (_, i) => String(i)), 'length'],
    getOwnPropertyDescriptor(target, key) {
      if (key === 'length') return { value: table.rowCount, writable: true, enumerable: false, configurable: false };
      if (isIndex(key)) return { value: table.rowAt(Number(key)), writable: false, enumerable: true, configurable: true };
      return undefined;
    },
    set: () => false,
  });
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
      // A row past the plain-line length is plain text, as such a line is.
      tokens: end <= PLAIN_LINE_LENGTH ? tokenizeInline(span.text, span.startCol) : span.text === '' ? [] : [{ type: 'text', startCol: span.startCol, endCol: span.endCol, text: span.text }],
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
