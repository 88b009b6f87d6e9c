// Drawing the note's lines into the content element, reusing every block
// whose render key is unchanged. Long notes draw only a window of lines;
// two spacers stand in for the lines above and below it, sized from the
// measured line heights (estimates until measured), so that the scroll
// height matches what drawing everything would give.

import type { LineDrawContext } from './line-render';
import { lineRenderKey, renderLine } from './line-render';
import { PLAIN_LINE_LENGTH } from '../model/line-classifier';
import type { LineModel } from '../model/line-model';
import { LongLine } from './long-line';
import { placeChildren, tableFrameKey, TableGrid } from './table-grid';
import type { TextBuffer } from '../model/text-buffer';
import type { ViewMode } from './view-port';
import { diffLines, estimatedHeight, HeightMap } from './virtual-lines';

/** Lines longer than this are estimated by their length until measured. */
const ESTIMATE_FROM_LENGTH = 120;

/** The lines to draw: `first` … `last`, both inclusive. */
export interface LineWindow {
  first: number;
  last: number;
}

export interface DrawInput {
  buffer: TextBuffer;
  lineModel: LineModel;
  ctx: LineDrawContext;
  /** Null draws every line. */
  window: LineWindow | null;
}

function spacer(which: 'top' | 'bottom'): HTMLDivElement {
  const el = document.createElement('div');
  el.className = `zelvaquip-spacer zelvaquip-spacer-${which}`;
  el.setAttribute('aria-hidden', 'true');
  return el;
}

function setHeight(el: HTMLElement, height: number): void {
  const value = String(Math.round(height));
  if (el.dataset.h === value) return;
  el.dataset.h = value;
  el.style.height = `${value}px`;
}

/**
 * The drawing state of one content element. Block keys are "L:" + line for
 * a line and "T:" + start line for a table. Invariant after `draw`: the
 * content's children are the (optional) top spacer, the used blocks in line
 * order and the (optional) bottom spacer; `byLine` maps every drawn line to
 * the element that holds it.
 */
export class LineDrawing {
  readonly blocks = new Map<string, HTMLElement>();
  readonly byLine = new Map<number, HTMLElement>();
  readonly topSpacer = spacer('top');
  readonly bottomSpacer = spacer('bottom');
  readonly heights = new HeightMap();
  private readonly grids = new Map<string, TableGrid>();
  private readonly longLines = new Map<string, LongLine>();
  /** The lines as of `knownVersion`: a copy, since the buffer's own list changes in place. */
  private knownLines: string[] = [];
  private knownVersion = -1;
  private knownMode: ViewMode | null = null;
  /**
   * Blocks and table rows measured since they were drawn. A drawn element
   * keeps its height until its content changes, which draws it anew, or
   * until something `forgetMeasures` is called for changes every height.
   */
  private measured = new WeakSet<Element>();
  /** The range drawn by the last `draw` (null: everything). */
  drawn: LineWindow | null = null;

  constructor(readonly content: HTMLElement) {}

  /** Keeps measured heights in step with inserted and removed lines. */
  trackLines(buffer: TextBuffer, mode: ViewMode): void {
    const lines = buffer.getLines();
    if (mode === this.knownMode && buffer.version === this.knownVersion && lines.length === this.heights.count) return;
    let from = 0;
    let to = lines.length;
    let sameCount = false;
    if (this.knownMode !== mode || this.heights.count === 0) {
      this.heights.reset(lines.length);
    } else if (buffer.version !== this.knownVersion || lines.length !== this.heights.count) {
      const change = diffLines(this.knownLines, lines);
      if (change.removed !== 0 || change.inserted !== 0) this.heights.splice(change.from, change.removed, change.inserted);
      from = change.from;
      to = change.from + change.inserted;
      sameCount = change.removed === change.inserted;
    }
    if (this.heights.count !== lines.length) {
      this.heights.reset(lines.length);
      from = 0;
      to = lines.length;
      sameCount = false;
    }
    this.estimateLongLines(lines, from, to);
    this.knownMode = mode;
    this.knownVersion = buffer.version;
    // A letter typed changes one line: copying a long note's every line for it
    // made garbage in proportion to the note on each key.
    if (sameCount && this.knownLines.length === lines.length) {
      for (let i = from; i < to; i++) this.knownLines[i] = lines[i];
    } else {
      this.knownLines = lines.slice();
    }
  }

  /** Unmeasured long lines get estimates by their length, so that a window of them is about a screenful. */
  private estimateLongLines(lines: readonly string[], from: number, to: number): void {
    for (let i = from; i < to; i++) {
      if (lines[i].length > ESTIMATE_FROM_LENGTH && !this.heights.isMeasured(i)) this.heights.estimate(i, estimatedHeight(lines[i].length));
    }
  }

  /**
   * The wanted window clamped into the text, with `first` moved back to the
   * header of a table it starts in (hybrid view) and `rowsFrom` the first
   * line wanted, from which that table's body rows are drawn.
   */
  private clampWindow(input: DrawInput): (LineWindow & { rowsFrom: number }) | null {
    const { window, buffer, lineModel, ctx } = input;
    if (!window) return null;
    const lastLine = buffer.lineCount - 1;
    const rowsFrom = Math.max(0, Math.min(window.first, lastLine));
    const last = Math.max(rowsFrom, Math.min(window.last, lastLine));
    let first = rowsFrom;
    // In the hybrid view a table is one block: the drawing starts at its
    // header, but only the body rows inside the window are drawn.
    if (ctx.mode === 'hybrid') {
      const table = lineModel.getTableAtLine(first);
      if (table) first = table.startLine;
    }
    return { first, last, rowsFrom };
  }

  draw(input: DrawInput): void {
    const { buffer, lineModel, ctx } = input;
    this.trackLines(buffer, ctx.mode);
    const lines = buffer.getLines();
    const win = this.clampWindow(input);
    const first = win ? win.first : 0;
    const last = win ? win.last : lines.length - 1;
    const wanted: HTMLElement[] = [];
    const used = new Set<string>();
    this.byLine.clear();

    if (win) {
      setHeight(this.topSpacer, this.heights.offsetOf(first));
      wanted.push(this.topSpacer);
    }
    for (let line = first; line <= last; line++) {
      const table = ctx.mode === 'hybrid' ? lineModel.getTableAtLine(line) : null;
      if (table && table.startLine === line) {
        const key = `T:${line}`;
        let grid = this.grids.get(key);
        if (!grid || grid.frameKey !== tableFrameKey(table, ctx.mode)) {
          grid = new TableGrid(table, ctx.mode);
          this.grids.set(key, grid);
          this.blocks.set(key, grid.element);
        }
        grid.draw(table, lines, ctx, win ? Math.max(line, win.rowsFrom) : 0, win ? last : table.endLine, (a, b) => this.heights.sumOf(a, b));
        used.add(key);
        wanted.push(grid.element);
        this.byLine.set(line, grid.element);
        this.byLine.set(line + 1, grid.element);
        for (let row = grid.firstDrawn; row <= grid.lastDrawn; row++) this.byLine.set(row, grid.element);
        line = Math.max(line, win ? Math.min(table.endLine, last) : table.endLine);
        continue;
      }
      const parsed = lineModel.getLine(line);
      const key = `L:${line}`;
      if (parsed.raw.length > PLAIN_LINE_LENGTH) {
        let long = this.longLines.get(key);
        if (!long || this.blocks.get(key) !== long.element) {
          long = new LongLine(line);
          this.longLines.set(key, long);
          this.blocks.set(key, long.element);
        }
        const caret = ctx.caret;
        long.draw(line, parsed, buffer.getLineText(line), ctx, caret && caret.line === line ? caret.col : null);
        used.add(key);
        wanted.push(long.element);
        this.byLine.set(line, long.element);
        continue;
      }
      this.longLines.delete(key);
      const renderKey = lineRenderKey(line, parsed, ctx.span, ctx.mode);
      let block = this.blocks.get(key);
      if (block?.dataset.renderKey !== renderKey) {
        block = renderLine(line, parsed, ctx, renderKey);
        this.blocks.set(key, block);
      }
      used.add(key);
      wanted.push(block);
      this.byLine.set(line, block);
    }
    if (win) {
      setHeight(this.bottomSpacer, this.heights.sumOf(last + 1, lines.length - 1));
      wanted.push(this.bottomSpacer);
    }
    for (const key of [...this.blocks.keys()]) {
      if (!used.has(key)) {
        this.blocks.delete(key);
        this.grids.delete(key);
        this.longLines.delete(key);
      }
    }
    placeChildren(this.content, wanted);
    this.drawn = win ? { first: win.first, last: win.last } : null;
  }

  /**
   * Measures the drawn blocks and records their lines' heights. Returns
   * whether any height differed from what was known.
   */
  measure(lineModel: LineModel): boolean {
    let changed = false;
    const set = (line: number, height: number, el?: Element) => {
      if (this.heights.set(line, height)) changed = true;
      if (el) this.measured.add(el);
    };
    const kept = (el: Element, line: number) => (this.measured.has(el) && this.heights.isMeasured(line) ? this.heights.heightOf(line) : undefined);
    for (const [key, el] of this.blocks) {
      if (key.startsWith('T:')) {
        const table = lineModel.getTableAtLine(Number(key.slice(2)));
        const grid = this.grids.get(key);
        if (table && grid) grid.measure(table, set, kept);
      } else {
        const line = Number(key.slice(2));
        if (kept(el, line) === undefined) set(line, el.getBoundingClientRect().height, el);
      }
    }
    return changed;
  }

  /**
   * Whether a content height of `height` is what the known line heights
   * give for the current drawing (spacers are rounded to whole pixels).
   */
  heightsExplain(height: number): boolean {
    return this.drawn !== null && Math.abs(height - this.heights.total) <= 2;
  }

  /** The next `measure` measures every drawn element: the width, fonts, images or styles may have changed. */
  forgetMeasures(): void {
    this.measured = new WeakSet();
  }

  /** Offset of the line's top from the content's top, by the known heights. */
  offsetOf(line: number): number {
    return this.heights.offsetOf(line);
  }

  clear(): void {
    this.blocks.clear();
    this.grids.clear();
    this.longLines.clear();
    this.byLine.clear();
    this.content.replaceChildren();
  }
}
