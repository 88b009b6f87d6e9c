// The classified lines of the open note and the tables among them, kept in
// step with the text buffer. After an edit only the touched lines, the lines
// whose code-block state changed as a consequence, and a window of lines
// around the edit for tables are examined again.
//
// Invariants: after `update` the entries, kinds and tables are exactly
// those that `rebuild` gives for the same text; the table list is in order
// of startLine and no two tables share a line, so the table at a line is
// found by binary search rather than kept in a map from every line.
//
// Each entry remembers the table cells last built from its text. An entry
// is replaced whenever its line is classified again, so remembered cells
// always belong to the line's present text, and a table found again around
// an edit splits and tokenizes only the lines that changed.

import { blockStatesEqual, classifyLine, INITIAL_BLOCK_STATE, isCodeKind, isTableKind, withKind } from './line-classifier';
import type { BlockState, LineKind, ParsedLine, TableLineKind } from './line-classifier';
import { buildTable, delimiterAlignments, splitTableCells, tableRow } from './markdown-table';
import type { Alignment, CellSpan, RowCache, TableCell, TableModel } from './markdown-table';
import type { TextBuffer } from './text-buffer';

export { tableTemplate } from './markdown-table';

/** One line of the model. */
export interface LineEntry {
  raw: string;
  parsed: ParsedLine;
  /** The block state after the line. */
  endState: BlockState;
}

/** Which lines `rebuild` or `update` examined. */
export interface LineModelChange {
  changedFromLine: number;
  changedToLine: number;
  reparsedCount: number;
}

interface Entry extends LineEntry {
  /** The classifier's own result, which a table kind overrides in `parsed`. */
  classified: ParsedLine;
  /** The table cells last built from `raw`, at whatever line, row and alignments. */
  row: TableCell[] | undefined;
  /** How many cells `raw` splits into, when `row` is set. */
  cellCount: number;
}

const BODY_BREAKERS: ReadonlySet<LineKind> = new Set<LineKind>(['empty', 'code-fence-open', 'code-line', 'heading', 'hr']);

export class LineModel {
  private entries: Entry[] = [];
  private tables: TableModel[] = [];
  private readonly rowCache: RowCache = {
    get: (line) => this.entries[line].row,
    set: (line, cells, cellCount) => {
      const entry = this.entries[line];
      entry.row = cells;
      entry.cellCount = cellCount;
    },
  };

  constructor(buffer: TextBuffer) {
    this.rebuild(buffer);
  }

  get lineCount(): number {
    return this.entries.length;
  }

  /** The ParsedLine of line `i` (an index inside the text). */
  getLine(i: number): ParsedLine {
    return this.entries[i].parsed;
  }

  /** The entry of line `i`: its text, ParsedLine and the block state after it. */
  getEntry(i: number): LineEntry {
    return this.entries[i];
  }

  /** The tables in order of `startLine`. */
  getTables(): readonly TableModel[] {
    return this.tables;
  }

  /** The table that contains `line`, or null. */
  getTableAtLine(line: number): TableModel | null {
    const i = firstIndex(this.tables, (t) => t.endLine >= line);
    const table = this.tables[i];
    return table !== undefined && table.startLine <= line ? table : null;
  }

  /** Classifies every line from the top and finds all tables. */
  rebuild(buffer: TextBuffer): LineModelChange {
    const lines = buffer.getLines();
    const entries: Entry[] = new Array(lines.length);
    let state = INITIAL_BLOCK_STATE;
    for (let i = 0; i < lines.length; i++) {
      const entry = classify(lines[i], state);
      entries[i] = entry;
      state = entry.endState;
    }
    this.entries = entries;
    this.recomputeTables(buffer);
    return { changedFromLine: 0, changedToLine: Math.max(0, lines.length - 1), reparsedCount: lines.length };
  }

  /**
   * Brings the model in step after one change, given the EditResult's
   * `dirtyFromLine`, `dirtyToLine` and `lineDelta` (new-text coordinates).
   */
  update(buffer: TextBuffer, firstLine: number, lastLine: number, lineDelta: number): LineModelChange {
    const lines = buffer.getLines();
    const count = lines.length;
    const a = clamp(firstLine, 0, count - 1);
    // Inserted placeholders are null: they never end the walk below.
    let list: (Entry | null)[] = this.entries;
    if (lineDelta > 0) {
      const fill = new Array<null>(lineDelta).fill(null);
      if (lineDelta < 10_000) list.splice(a, 0, ...fill);
      else list = list.slice(0, a).concat(fill, list.slice(a));
    } else if (lineDelta < 0) {
      list.splice(a, -lineDelta);
    }
    // The walk below replaces every placeholder before it may stop, even
    // when a caller's last line falls short of them.
    this.entries = list as Entry[];
    if (list.length !== count) return this.rebuild(buffer);
    const last = clamp(Math.max(lastLine, a + lineDelta - 1), 0, count - 1);
    let state = a === 0 ? INITIAL_BLOCK_STATE : (list[a - 1] as Entry).endState;
    let s = a;
    let reparsed = 0;
    for (; s < count; s++) {
      const old = list[s];
      const entry = classify(lines[s], state);
      list[s] = entry;
      reparsed++;
      state = entry.endState;
      if (s >= last && old !== null && blockStatesEqual(state, old.endState)) break;
    }
    const changedTo = Math.max(last, Math.min(s, count - 1));
    if (!this.updateInsideTable(lines, a, changedTo, lineDelta)) this.updateTablesIncremental(buffer, a, changedTo, lineDelta);
    return { changedFromLine: a, changedToLine: changedTo, reparsedCount: reparsed };
  }

  /**
   * The common edit of a large table, in time proportional to the edited
   * rows: lines `a` … `n` (new text; `n − d` in the old) replaced body rows
   * of one table and all still continue its body, or replaced its header
   * alone by one with as many cells. Then the table keeps its header,
   * delimiter and the lines around it, and a rebuild would find the same
   * tables with only those rows rebuilt and the rows and tables after them
   * moved by `d`. Returns false, having changed nothing, for any other edit.
   */
  private updateInsideTable(lines: readonly string[], a: number, n: number, d: number): boolean {
    const tables = this.tables;
    const index = firstIndex(tables, (t) => t.endLine >= a);
    const table = tables[index] as TableModel | undefined;
    const oldLast = n - d;
    if (table === undefined || table.startLine > a || oldLast < a || oldLast > table.endLine) return false;
    const { startLine, alignments } = table;
    if (a === startLine) {
      if (n !== a || d !== 0) return false;
      const entry = this.entries[a];
      if (isCodeKind(entry.classified.kind)) return false;
      const spans = splitTableCells(lines[a]);
      // A header with another number of cells, one that reads as a
      // delimiter row (the line above might become a header) or one that
      // might now continue the table just above changes more than this table.
      if (spans === null || spans.length !== alignments.length || delimiterAlignments(spans) !== null) return false;
      if (index > 0 && tables[index - 1].endLine === a - 1) return false;
      table.header = this.fillRow(a, 0, alignments, spans, 'table-header');
      return true;
    }
    if (a === startLine + 1) return false;
    const spans: CellSpan[][] = [];
    for (let line = a; line <= n; line++) {
      const found = this.bodyCells(lines, line);
      if (found === null) return false;
      spans.push(found);
    }
    const fresh: TableCell[][] = new Array(n - a + 1);
    for (let line = a; line <= n; line++) fresh[line - a] = this.fillRow(line, line - startLine - 1, alignments, spans[line - a], 'table-row');
    const first = a - startLine - 2;
    if (d === 0) {
      for (let k = 0; k < fresh.length; k++) table.rows[first + k] = fresh[k];
      return true;
    }
    const after = table.rows.slice(oldLast - startLine - 1);
    for (const row of after) for (const cell of row) {
      cell.line += d;
      cell.rowIndex += d;
    }
    table.rows = table.rows.slice(0, first).concat(fresh, after);
    table.endLine += d;
    for (let i = index + 1; i < tables.length; i++) shiftTable(tables[i], d);
    return true;
  }

  /** The cells of a line that continues a table's body, or null when it ends the body. */
  private bodyCells(lines: readonly string[], line: number): CellSpan[] | null {
    const kind = this.entries[line].classified.kind;
    return BODY_BREAKERS.has(kind) || isCodeKind(kind) ? null : splitTableCells(lines[line]);
  }

  /** Builds a table line's cells from its split text, remembers them and marks the line. */
  private fillRow(line: number, rowIndex: number, alignments: readonly Alignment[], spans: CellSpan[], kind: TableLineKind): TableCell[] {
    const entry = this.entries[line];
    const cells = tableRow(entry.raw, line, rowIndex, alignments, spans);
    entry.row = cells;
    entry.cellCount = spans.length;
    this.markLine(line, kind);
    return cells;
  }

  /**
   * Re-finds the tables around lines `a` … `n` after an edit that changed
   * the line count by `d`; tables elsewhere are kept (moved by `d` when
   * they lie after the edit).
   */
  updateTablesIncremental(buffer: TextBuffer, a: number, n: number, d: number): void {
    const lines = buffer.getLines();
    const count = lines.length;
    const tables = this.tables;
    // The list is in order of startLine and tables never share a line, so
    // the tables this touches form one run of the list, found by search.
    let firstMoved = tables.length;
    if (d !== 0) {
      // Tables that began after the edited lines of the old text move with it.
      firstMoved = firstIndex(tables, (t) => t.startLine > n - d);
      for (let i = firstMoved; i < tables.length; i++) shiftTable(tables[i], d);
    }
    let from = clamp(a - 2, 0, count - 1);
    let to = clamp(n + 2, 0, count - 1);
    // Unmoved tables end in order too: take those reaching the window and,
    // when lines were added or removed, every later unmoved one (it began
    // among the edited lines). Taking one widens the window.
    const lo = firstIndex(tables, (t) => t.endLine >= from);
    let hi = lo;
    while (hi < tables.length && (tables[hi].startLine <= to || (d !== 0 && hi < firstMoved))) {
      const table = tables[hi++];
      from = Math.min(from, clamp(table.startLine, 0, count - 1));
      to = Math.max(to, clamp(table.endLine, 0, count - 1));
    }
    // Lines with pipes after the window may now join a table found in it.
    while (to + 1 < count && lines[to + 1].includes('|')) {
      to++;
      if (hi < tables.length && tables[hi].startLine <= to) to = Math.max(to, clamp(tables[hi++].endLine, 0, count - 1));
    }
    const found = this.scanTablesInRange(buffer, from, to);
    tables.splice(lo, hi - lo, ...found);
  }

  /** Forgets all tables and scans the whole text, giving every line its kind. */
  recomputeTables(buffer: TextBuffer): void {
    this.tables = [];
    this.tables = this.scanTablesInRange(buffer, 0, this.entries.length - 1);
  }

  /**
   * Finds the tables among lines `from` … `to`, marks their lines and gives
   * every other line of the range back the kind the classifier gave it.
   * Rows remembered from earlier tables are reused for unchanged lines.
   */
  scanTablesInRange(buffer: TextBuffer, from: number, to: number): TableModel[] {
    const lines = buffer.getLines();
    const entries = this.entries;
    const found: TableModel[] = [];
    let i = from;
    while (i + 1 <= to) {
      // The classifier's kinds decide: a table kind is neither code nor a body breaker.
      if (isCodeKind(entries[i].classified.kind) || isCodeKind(entries[i + 1].classified.kind)) {
        this.restoreKind(i++);
        continue;
      }
      const delimiter = lines[i + 1].includes('|') ? splitTableCells(lines[i + 1]) : null;
      const alignments = delimiter && delimiterAlignments(delimiter);
      if (!alignments || this.cellCount(lines, i) !== alignments.length) {
        this.restoreKind(i++);
        continue;
      }
      let end = i + 1;
      while (end + 1 <= to && !BODY_BREAKERS.has(entries[end + 1].classified.kind) && this.cellCount(lines, end + 1) >= 0) end++;
      const table = buildTable(lines, i, end, alignments, this.rowCache);
      this.markLine(i, 'table-header');
      this.markLine(i + 1, 'table-delimiter');
      for (let line = i + 2; line <= end; line++) this.markLine(line, 'table-row');
      found.push(table);
      i = end + 1;
    }
    if (i === to) this.restoreKind(i);
    return found;
  }

  /** How many cells the line splits into; −1 when it has none. */
  private cellCount(lines: readonly string[], line: number): number {
    const entry = this.entries[line];
    if (entry.row !== undefined) return entry.cellCount;
    return splitTableCells(lines[line])?.length ?? -1;
  }

  private markLine(line: number, kind: TableLineKind): void {
    const entry = this.entries[line];
    // `parsed` is always `classified` or made from it, so the same kind means the same line.
    if (entry.parsed.kind !== kind) entry.parsed = withKind(entry.classified, kind);
  }

  /** Gives a table line back the kind the classifier gave it. */
  private restoreKind(line: number): void {
    const entry = this.entries[line];
    if (isTableKind(entry.parsed.kind)) entry.parsed = entry.classified;
  }
}

function classify(raw: string, before: BlockState): Entry {
  const { parsed, state } = classifyLine(raw, before);
  return { raw, parsed, endState: state, classified: parsed, row: undefined, cellCount: 0 };
}

function shiftTable(table: TableModel, d: number): void {
  table.startLine += d;
  table.endLine += d;
  for (const cell of table.header) cell.line += d;
  for (const row of table.rows) for (const cell of row) cell.line += d;
}

/** The first index whose table passes `test`, for a test that holds from some index to the end. */
function firstIndex(tables: readonly TableModel[], test: (t: TableModel) => boolean): number {
  let low = 0;
  let high = tables.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (test(tables[mid])) high = mid;
    else low = mid + 1;
  }
  return low;
}

function clamp(value: number, low: number, high: number): number {
  return value < low ? low : value > high ? high : value;
}
