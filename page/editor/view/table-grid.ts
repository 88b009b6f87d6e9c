// Drawing a pipe table as a grid in the hybrid view. The delimiter line and
// the pipes are not drawn; each cell holds its tokens drawn against its own
// line's text, so the caret and hit testing work inside cells exactly as on
// ordinary lines.
//
// A table is one block, but its rows are kept and keyed one by one: moving
// the caret or typing in one cell rebuilds only the rows whose text or
// marker activity changed, and a long table draws only the rows inside the
// drawing window, with spacer rows standing in for the others. A table of
// thousands of rows therefore costs what its visible rows cost.

import type { LineDrawContext } from './line-render';
import { emptyAnchor, renderTokens, tokenActivity } from './line-render';
import type { TableCell, TableModel } from '../model/markdown-table';
import type { ViewMode } from './view-port';

/** The key of a table's frame: what the frame's own elements depend on. */
export function tableFrameKey(table: TableModel, mode: ViewMode): string {
  return ['tbl', table.startLine, mode, table.alignments.join(','), isLongTable(table) ? 'long' : 'short'].join('|');
}

/** Body rows beyond which a table gets fixed column widths. */
const LONG_TABLE_ROWS = 100;

/**
 * A long table is laid out with fixed, equal column widths: automatic table
 * layout weighs every drawn cell on each change (tens of milliseconds for a
 * hundred rows), and fixed widths also keep columns still while rows scroll
 * in and out of the drawing window.
 */
function isLongTable(table: TableModel): boolean {
  return table.rowCount > LONG_TABLE_ROWS;
}

/** The key of one row: its line, the activity of every cell's tokens and its text. */
export function tableRowKey(line: number, cells: readonly TableCell[], text: string, ctx: LineDrawContext): string {
  const activity = cells.map((c) => tokenActivity(c.tokens, line, text.length, ctx.span, ctx.mode)).join(',');
  const active = ctx.span !== null && line >= ctx.span.fromLine && line <= ctx.span.toLine ? 1 : 0;
  return ['row', line, ctx.mode, active, activity, text].join('|');
}

function renderCell(tag: 'th' | 'td', cell: TableCell, text: string, ctx: LineDrawContext): HTMLTableCellElement {
  const el = document.createElement(tag);
  el.dataset.line = String(cell.line);
  el.dataset.cellStart = String(cell.startCol);
  el.dataset.cellEnd = String(cell.endCol);
  if (cell.align !== 'none') el.style.textAlign = cell.align;
  if (cell.tokens.length === 0) el.appendChild(emptyAnchor(cell.line, cell.startCol));
  else renderTokens(el, cell.tokens, text, cell.line, ctx.span, ctx.mode);
  return el;
}

/** One row element of the table, keyed by `key`. */
export function renderTableRow(line: number, cells: readonly TableCell[], text: string, header: boolean, ctx: LineDrawContext, key: string): HTMLTableRowElement {
  const tr = document.createElement('tr');
  tr.dataset.line = String(line);
  tr.dataset.renderKey = key;
  if (ctx.span !== null && line >= ctx.span.fromLine && line <= ctx.span.toLine) tr.className = 'zelvaquip-row-active';
  for (const cell of cells) tr.appendChild(renderCell(header ? 'th' : 'td', cell, text, ctx));
  return tr;
}

function spacerRow(columns: number): HTMLTableRowElement {
  const tr = document.createElement('tr');
  tr.className = 'zelvaquip-table-spacer';
  tr.setAttribute('aria-hidden', 'true');
  const td = document.createElement('td');
  td.colSpan = Math.max(1, columns);
  tr.appendChild(td);
  return tr;
}

function setSpacerHeight(tr: HTMLTableRowElement, height: number): void {
  const value = `${Math.round(height)}px`;
  if (tr.dataset.h === value) return;
  tr.dataset.h = value;
  (tr.firstChild as HTMLElement).style.height = value;
}

/**
 * The drawn grid of one table. Invariant: `rows` holds exactly the body
 * rows in the tbody, by line; `frameKey` names the frame they were drawn in.
 */
export class TableGrid {
  readonly element: HTMLDivElement;
  readonly frameKey: string;
  private readonly tbody: HTMLTableSectionElement;
  private readonly thead: HTMLTableSectionElement;
  private headRow: HTMLTableRowElement | null = null;
  private readonly rows = new Map<number, HTMLTableRowElement>();
  private readonly topSpacer: HTMLTableRowElement;
  private readonly bottomSpacer: HTMLTableRowElement;
  /** The body lines drawn by the last `draw`. */
  firstDrawn = 0;
  lastDrawn = -1;

  constructor(table: TableModel, mode: ViewMode) {
    this.frameKey = tableFrameKey(table, mode);
    this.element = document.createElement('div');
    this.element.className = 'zelvaquip-table-wrap';
    this.element.dataset.renderKey = this.frameKey;
    const grid = document.createElement('table');
    grid.className = isLongTable(table) ? 'zelvaquip-table zelvaquip-table-long' : 'zelvaquip-table';
    this.thead = document.createElement('thead');
    this.tbody = document.createElement('tbody');
    grid.append(this.thead, this.tbody);
    this.element.appendChild(grid);
    this.topSpacer = spacerRow(table.alignments.length);
    this.bottomSpacer = spacerRow(table.alignments.length);
  }

  /**
   * Draws the header and the body rows whose lines lie in `from` … `to`;
   * `heightOf` gives the height that spacer rows stand in for.
   */
  draw(table: TableModel, lines: readonly string[], ctx: LineDrawContext, from: number, to: number, heightOf: (first: number, last: number) => number): void {
    this.element.dataset.tableStart = String(table.startLine);
    this.element.dataset.tableEnd = String(table.endLine);
    const headText = lines[table.startLine];
    const headKey = tableRowKey(table.startLine, table.header, headText, ctx);
    if (this.headRow?.dataset.renderKey !== headKey) {
      const row = renderTableRow(table.startLine, table.header, headText, true, ctx, headKey);
      if (this.headRow) this.headRow.replaceWith(row);
      else this.thead.appendChild(row);
      this.headRow = row;
    }

    const bodyFirst = table.startLine + 2;
    const first = Math.max(bodyFirst, from);
    const last = Math.min(table.endLine, to);
    const wanted: HTMLTableRowElement[] = [];
    const used = new Set<number>();
    if (first > bodyFirst) {
      setSpacerHeight(this.topSpacer, heightOf(bodyFirst, Math.min(first, table.endLine + 1) - 1));
      wanted.push(this.topSpacer);
    }
    for (let line = first; line <= last; line++) {
      const cells = table.rowAt(line - bodyFirst);
      const text = lines[line];
      const key = tableRowKey(line, cells, text, ctx);
      let row = this.rows.get(line);
      if (row?.dataset.renderKey !== key) {
        row = renderTableRow(line, cells, text, false, ctx, key);
        this.rows.set(line, row);
      }
      used.add(line);
      wanted.push(row);
    }
    if (last < table.endLine) {
      setSpacerHeight(this.bottomSpacer, heightOf(Math.max(last + 1, bodyFirst), table.endLine));
      wanted.push(this.bottomSpacer);
    }
    for (const [line, row] of this.rows) {
      if (!used.has(line)) {
        row.remove();
        this.rows.delete(line);
      }
    }
    placeChildren(this.tbody, wanted);
    this.firstDrawn = first;
    this.lastDrawn = last;
  }

  /**
   * Reports the height of every drawn line of the table: each row's own,
   * and the frame's borders and margins on the (undrawn) delimiter line.
   * `kept` gives a row's height when it was measured before and cannot have
   * changed since; it is asked only in a long table, where columns have
   * fixed widths: in a short one, a cell's text can change every row.
   */
  measure(table: TableModel, set: (line: number, height: number, el?: Element) => void, kept: (row: Element, line: number) => number | undefined = () => undefined): void {
    const total = this.element.getBoundingClientRect().height;
    const long = isLongTable(table);
    let rowsHeight = 0;
    const measureRow = (row: HTMLTableRowElement, line: number) => {
      const known = long ? kept(row, line) : undefined;
      const h = known ?? row.getBoundingClientRect().height;
      if (known === undefined) set(line, h, row);
      rowsHeight += h;
    };
    if (this.headRow) measureRow(this.headRow, table.startLine);
    else set(table.startLine, 0);
    for (const [line, row] of this.rows) measureRow(row, line);
    for (const spacer of [this.topSpacer, this.bottomSpacer]) {
      if (spacer.parentNode) rowsHeight += spacer.getBoundingClientRect().height;
    }
    set(table.startLine + 1, Math.max(0, total - rowsHeight));
  }
}

/**
 * Brings `parent`'s children into the order of `wanted` in one walk:
 * children that are not wanted are removed, an element already in place
 * stays, any other is inserted before the current child.
 */
export function placeChildren(parent: Element, wanted: readonly Element[]): void {
  const keep = new Set(wanted);
  let current = parent.firstElementChild;
  const skipUnwanted = () => {
    while (current && !keep.has(current)) {
      const next: Element | null = current.nextElementSibling;
      current.remove();
      current = next;
    }
  };
  for (const el of wanted) {
    skipUnwanted();
    if (current === el) {
      current = current.nextElementSibling;
    } else {
      parent.insertBefore(el, current);
    }
  }
  skipUnwanted();
}
