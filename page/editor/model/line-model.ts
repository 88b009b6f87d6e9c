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
// Lazy by design: a note opens with one cheap pass that keeps, per line,
// only the classifier's kind and the block state after it (what code blocks
// and table detection need). The full ParsedLine (with its inline tokens)
// and the cells of table rows are built when first read, which is for the
// lines drawn, and remembered until the line is classified again. So a
// large note costs a few numbers per line until its lines are looked at.

import { blockStatesEqual, classifyLine, INITIAL_BLOCK_STATE, isCodeKind, withKind } from './line-classifier';
import type { BlockState, LineKind, ParsedLine, TableLineKind } from './line-classifier';
import { buildTable, countTableCells, delimiterAlignments, MAX_TABLE_COLUMNS, splitTableCells } from './markdown-table';
import type { RowSource, TableCell, TableModel } from './markdown-table';
import { LONG_LINE_LENGTH } from './long-text';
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

/** What is remembered of a line once it was read. */
interface Cached {
  /** The classifier's own result. */
  classified: ParsedLine;
  /** `classified` with a table kind, made when the line was read inside a table. */
  marked?: ParsedLine;
}

/** Table cells built for a line, with how many cells its text splits into. */
interface CachedRow {
  cells: TableCell[];
  count: number;
}

const KINDS: readonly LineKind[] = [
  'code-fence-open', 'code-line', 'code-fence-close', 'empty', 'heading', 'hr', 'image',
  'blockquote', 'task', 'ul', 'ol', 'paragraph', 'table-header', 'table-delimiter', 'table-row',
];
const KIND_CODE = new Map(KINDS.map((kind, i) => [kind, i]));
const CODE_KIND = new Uint8Array(KINDS.length);
const BODY_BREAKER = new Uint8Array(KINDS.length);
for (const [i, kind] of KINDS.entries()) {
  CODE_KIND[i] = isCodeKind(kind) ? 1 : 0;
  BODY_BREAKER[i] = CODE_KIND[i] || kind === 'empty' || kind === 'heading' || kind === 'hr' ? 1 : 0;
}

export class LineModel {
  private buffer: TextBuffer;
  private lines: readonly string[] = [];
  /** Per line: the classifier's kind, as an index into KINDS. */
  private kinds: number[] = [];
  /** Per line: the block state after it. Undefined only inside `update`, for inserted lines. */
  private states: (BlockState | undefined)[] = [];
  /** Per line: the ParsedLine once read (sparse). Cleared when the line is classified again. */
  private cache: (Cached | undefined)[] = [];
  /** Per line: table cells once built (sparse). Cleared when the line is classified again. */
  private rowCache: (CachedRow | undefined)[] = [];
  private tables: TableModel[] = [];
  private readonly source: RowSource = {
    line: (i) => this.lines[i],
    cached: (line) => this.rowCache[line]?.cells,
    remember: (line, cells, count) => {
      this.rowCache[line] = { cells, count };
    },
  };

  constructor(buffer: TextBuffer) {
    this.buffer = buffer;
    this.rebuild(buffer);
  }

  /**
   * Classifies line `i` of `lines` (the buffer's). A long line is read
   * through its chunks, so that only its first characters are looked at.
   */
  private classify(lines: readonly string[], i: number, before: BlockState) {
    const raw = lines[i];
    return raw.length > LONG_LINE_LENGTH ? classifyLine(raw, before, this.buffer.getLineText(i)) : classifyLine(raw, before);
  }

  get lineCount(): number {
    return this.kinds.length;
  }

  /** The ParsedLine of line `i` (an index inside the text). */
  getLine(i: number): ParsedLine {
    let cached = this.cache[i];
    if (cached === undefined) {
      cached = { classified: this.classify(this.lines, i, i === 0 ? INITIAL_BLOCK_STATE : (this.states[i - 1] as BlockState)).parsed };
      this.cache[i] = cached;
    }
    const kind = this.tableKindAt(i);
    if (kind === null) return cached.classified;
    if (cached.marked?.kind !== kind) cached.marked = withKind(cached.classified, kind);
    return cached.marked;
  }

  /** The entry of line `i`: its text, ParsedLine and the block state after it. */
  getEntry(i: number): LineEntry {
    return { raw: this.lines[i], parsed: this.getLine(i), endState: this.states[i] as BlockState };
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

  private tableKindAt(line: number): TableLineKind | null {
    const table = this.getTableAtLine(line);
    if (table === null) return null;
    return line === table.startLine ? 'table-header' : line === table.startLine + 1 ? 'table-delimiter' : 'table-row';
  }

  /** Classifies every line from the top and finds all tables. */
  rebuild(buffer: TextBuffer): LineModelChange {
    this.buffer = buffer;
    const lines = buffer.getLines();
    const n = lines.length;
    const kinds = new Array<number>(n);
    const states = new Array<BlockState>(n);
    let state = INITIAL_BLOCK_STATE;
    for (let i = 0; i < n; i++) {
      const classified = this.classify(lines, i, state);
      kinds[i] = KIND_CODE.get(classified.parsed.kind) as number;
      states[i] = state = classified.state;
    }
    this.lines = lines;
    this.kinds = kinds;
    this.states = states;
    this.cache = new Array<Cached | undefined>(n);
    this.rowCache = new Array<CachedRow | undefined>(n);
    this.recomputeTables(buffer);
    return { changedFromLine: 0, changedToLine: Math.max(0, n - 1), reparsedCount: n };
  }

  /**
   * Brings the model in step after one change, given the EditResult's
   * `dirtyFromLine`, `dirtyToLine` and `lineDelta` (new-text coordinates).
   */
  update(buffer: TextBuffer, firstLine: number, lastLine: number, lineDelta: number): LineModelChange {
    this.buffer = buffer;
    const lines = buffer.getLines();
    this.lines = lines;
    const count = lines.length;
    const a = clamp(firstLine, 0, count - 1);
    // Inserted lines have no state yet: they never end the walk below.
    if (lineDelta > 0) {
      this.kinds = insertAt(this.kinds, a, lineDelta, 0);
      this.states = insertAt(this.states, a, lineDelta, undefined);
      this.cache = insertAt(this.cache, a, lineDelta, undefined);
      this.rowCache = insertAt(this.rowCache, a, lineDelta, undefined);
    } else if (lineDelta < 0) {
      for (const list of [this.kinds, this.states, this.cache, this.rowCache] as unknown[][]) list.splice(a, -lineDelta);
    }
    if (this.kinds.length !== count) return this.rebuild(buffer);
    const last = clamp(Math.max(lastLine, a + lineDelta - 1), 0, count - 1);
    const { kinds, states, cache, rowCache } = this;
    let state = a === 0 ? INITIAL_BLOCK_STATE : (states[a - 1] as BlockState);
    let s = a;
    let reparsed = 0;
    for (; s < count; s++) {
      const old = states[s];
      const classified = this.classify(lines, s, state);
      kinds[s] = KIND_CODE.get(classified.parsed.kind) as number;
      states[s] = state = classified.state;
      // The edited lines are drawn next; lines reclassified only for their
      // changed code-block state (a fence typed above them) are left to be
      // read again, so that one keystroke never keeps a note's worth of them.
      cache[s] = s <= last ? { classified: classified.parsed } : undefined;
      rowCache[s] = undefined;
      reparsed++;
      if (s >= last && old !== undefined && blockStatesEqual(state, old)) break;
    }
    const changedTo = Math.max(last, Math.min(s, count - 1));
    if (!this.updateInsideTable(a, changedTo, lineDelta)) this.updateTablesIncremental(buffer, a, changedTo, lineDelta);
    return { changedFromLine: a, changedToLine: changedTo, reparsedCount: reparsed };
  }

  /**
   * The common edit of a large table, in time proportional to the edited
   * rows: lines `a` … `n` (new text; `n − d` in the old) replaced body rows
   * of one table and all still continue its body, or replaced its header
   * alone by one with as many cells. Then the table keeps its header,
   * delimiter and the lines around it, and a rebuild would find the same
   * tables with only those rows changed and the rows and tables after them
   * moved by `d`. Returns false, having changed nothing, for any other edit.
   */
  private updateInsideTable(a: number, n: number, d: number): boolean {
    const tables = this.tables;
    const index = firstIndex(tables, (t) => t.endLine >= a);
    const table = tables[index] as TableModel | undefined;
    const oldLast = n - d;
    if (table === undefined || table.startLine > a || oldLast < a || oldLast > table.endLine) return false;
    const { startLine, alignments } = table;
    const lines = this.lines;
    if (a === startLine) {
      if (n !== a || d !== 0) return false;
      if (CODE_KIND[this.kinds[a]] || lines[a].length > LONG_LINE_LENGTH) return false;
      const spans = splitTableCells(lines[a]);
      // A header with another number of cells, one that reads as a
      // delimiter row (the line above might become a header) or one that
      // might now continue the table just above changes more than this table.
      if (spans === null || spans.length !== alignments.length || delimiterAlignments(spans) !== null) return false;
      if (index > 0 && tables[index - 1].endLine === a - 1) return false;
      return true;
    }
    if (a === startLine + 1) return false;
    for (let line = a; line <= n; line++) if (this.bodyCellCount(line) < 0) return false;
    if (d === 0) return true;
    table.endLine += d;
    for (let i = index + 1; i < tables.length; i++) shiftTable(tables[i], d);
    return true;
  }

  /** How many cells a line that continues a table's body splits into; −1 when it ends the body. */
  private bodyCellCount(line: number): number {
    return BODY_BREAKER[this.kinds[line]] ? -1 : this.cellCount(line);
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
    while (to + 1 < count && hasPipe(lines[to + 1])) {
      to++;
      if (hi < tables.length && tables[hi].startLine <= to) to = Math.max(to, clamp(tables[hi++].endLine, 0, count - 1));
    }
    const found = this.scanTablesInRange(buffer, from, to);
    if (found.length + hi - lo < 10_000) tables.splice(lo, hi - lo, ...found);
    else this.tables = tables.slice(0, lo).concat(found, tables.slice(hi));
  }

  /** Forgets all tables and scans the whole text. */
  recomputeTables(buffer: TextBuffer): void {
    this.tables = [];
    this.tables = this.scanTablesInRange(buffer, 0, this.kinds.length - 1);
  }

  /**
   * Finds the tables among lines `from` … `to`. Which lines they hold is
   * read from the list of tables, so finding them is all that marks them.
   */
  scanTablesInRange(buffer: TextBuffer, from: number, to: number): TableModel[] {
    const lines = buffer.getLines();
    const kinds = this.kinds;
    const found: TableModel[] = [];
    let i = from;
    while (i + 1 <= to) {
      // The classifier's kinds decide: a table kind is neither code nor a body breaker.
      if (CODE_KIND[kinds[i]] || CODE_KIND[kinds[i + 1]]) {
        i++;
        continue;
      }
      const columns = hasPipe(lines[i + 1]) ? this.cellCount(i + 1) : -1;
      if (columns < 1 || columns > MAX_TABLE_COLUMNS || this.cellCount(i) !== columns) {
        i++;
        continue;
      }
      const alignments = delimiterAlignments(splitTableCells(lines[i + 1]) ?? []);
      if (!alignments) {
        i++;
        continue;
      }
      let end = i + 1;
      while (end + 1 <= to && this.bodyCellCount(end + 1) >= 0) end++;
      found.push(buildTable(this.source, i, end, alignments));
      i = end + 1;
    }
    return found;
  }

  /** How many cells the line splits into; −1 when it has none or is too long to be a table's. */
  private cellCount(line: number): number {
    const row = this.rowCache[line];
    if (row !== undefined) return row.count;
    const text = this.lines[line];
    return text.length > LONG_LINE_LENGTH ? -1 : countTableCells(text);
  }
}

/**
 * Whether a line might be a table's. A line past LONG_LINE_LENGTH never is:
 * reading it whole on every keystroke near it is what its chunks avoid.
 */
function hasPipe(text: string): boolean {
  return text.length <= LONG_LINE_LENGTH && text.includes('|');
}

/** `list` with `count` copies of `fill` inserted at `at`, in place when the list is not huge. */
function insertAt<T>(list: T[], at: number, count: number, fill: T): T[] {
  const items = new Array<T>(count).fill(fill);
  if (count < 10_000) {
    list.splice(at, 0, ...items);
    return list;
  }
  return list.slice(0, at).concat(items, list.slice(at));
}

function shiftTable(table: TableModel, d: number): void {
  table.startLine += d;
  table.endLine += d;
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
