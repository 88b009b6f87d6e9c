// Drawing a line longer than the plain-line length (see line-classifier):
// its text as written, without formatting, cut into slices that are each a
// block of their own. A browser lays out one long run of text anew on every
// change to it (tens of milliseconds at 50,000 characters); a slice is laid
// out alone, so a keystroke costs the slice it lands in.
//
// Slices end after the first space past SLICE_MIN characters (at most
// SLICE_MAX characters), so a cut depends on the text around it rather
// than on its column: after a keystroke the slices before it are the same
// and those after it soon are too. Slices are kept by their text; one kept
// from the last drawing only has its column attributes rewritten.
//
// A line past MAX_DRAWN_CHARS draws only that many characters around the
// caret (or its start), with a note of how many are left out on each side.

import { nextCodePointBoundary } from '../model/code-point';
import type { ParsedLine } from '../model/line-classifier';
import type { LineDrawContext } from './line-render';
import { isLineActive } from './line-render';
import { placeChildren } from './table-grid';

const SLICE_MIN = 1_000;
const SLICE_MAX = 4_000;
/** The most characters of one line that are drawn. */
export const MAX_DRAWN_CHARS = 120_000;


/** Where slices of `text` end, from `from` to `to`: each end is the next slice's start. */
export function sliceEnds(text: string, from: number, to: number): number[] {
  const ends: number[] = [];
  let start = from;
  while (start < to) {
    let end = Math.min(to, start + SLICE_MAX);
    const space = text.indexOf(' ', start + SLICE_MIN);
    if (space >= 0 && space + 1 < end) end = space + 1;
    else if (end < to) end = nextCodePointBoundary(text, end - 1);
    ends.push(end);
    start = end;
  }
  return ends;
}

/** The columns drawn of a line of `length`: all, or MAX_DRAWN_CHARS around `focus`. */
export function drawnSpan(length: number, focus: number | null): { from: number; to: number } {
  if (length <= MAX_DRAWN_CHARS) return { from: 0, to: length };
  const center = focus ?? 0;
  // Whole slices' worth of slack, so that the window moves in steps, not with every keystroke.
  const step = MAX_DRAWN_CHARS / 4;
  const from = Math.max(0, Math.min(length - MAX_DRAWN_CHARS, Math.floor((center - MAX_DRAWN_CHARS / 2) / step) * step));
  return { from, to: Math.min(length, from + MAX_DRAWN_CHARS) };
}

function elided(count: number, where: 'before' | 'after'): HTMLElement {
  const el = document.createElement('div');
  el.className = `zelvaquip-line-elided zelvaquip-line-elided-${where}`;
  el.textContent = `… ${count.toLocaleString('en-US')} more characters`;
  return el;
}

/**
 * The element of one long line. Invariant: `slices` maps each drawn
 * slice's text to its element, whose span's `col` is the slice's column.
 */
export class LongLine {
  readonly element: HTMLDivElement;
  private slices = new Map<string, HTMLElement>();

  constructor(line: number) {
    this.element = document.createElement('div');
    this.element.dataset.line = String(line);
  }

  /** Draws `parsed` (a line past the plain-line length); `caretCol` is the caret's column when it is on this line. */
  draw(line: number, parsed: ParsedLine, ctx: LineDrawContext, caretCol: number | null): void {
    const text = parsed.raw;
    const active = isLineActive(line, ctx.span, ctx.mode);
    const { from, to } = drawnSpan(text.length, caretCol);
    const classes = `zelvaquip-line zelvaquip-kind-${parsed.kind} zelvaquip-line-plain${active ? ' zelvaquip-line-active' : ''}`;
    if (this.element.className !== classes) this.element.className = classes;
    this.element.dataset.line = String(line);
    const ends = sliceEnds(text, from, to);
    const next = new Map<string, HTMLElement>();
    const wanted: HTMLElement[] = [];
    if (from > 0) wanted.push(elided(from, 'before'));
    let start = from;
    for (const end of ends) {
      const piece = text.slice(start, end);
      let slice = this.slices.get(piece);
      if (slice) this.slices.delete(piece);
      else slice = newSlice(piece);
      const span = slice.firstChild as HTMLElement;
      const col = String(start);
      const lineText = String(line);
      if (span.dataset.col !== col) span.dataset.col = col;
      if (span.dataset.line !== lineText) span.dataset.line = lineText;
      // Equal pieces of one line share a key; the second takes a fresh element.
      if (next.has(piece)) {
        slice = newSlice(piece);
        (slice.firstChild as HTMLElement).dataset.col = col;
        (slice.firstChild as HTMLElement).dataset.line = lineText;
      } else {
        next.set(piece, slice);
      }
      wanted.push(slice);
      start = end;
    }
    if (to < text.length) wanted.push(elided(text.length - to, 'after'));
    this.slices = next;
    // Slices already in place stay where they are: moving one would lay it out again.
    placeChildren(this.element, wanted);
  }
}

function newSlice(piece: string): HTMLElement {
  const slice = document.createElement('div');
  slice.className = 'zelvaquip-line-slice';
  const span = document.createElement('span');
  span.textContent = piece;
  slice.appendChild(span);
  return slice;
}
