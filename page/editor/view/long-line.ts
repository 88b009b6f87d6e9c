// Drawing a line longer than the plain-line length (see line-classifier):
// its text as written, without formatting, cut into slices that are each a
// block of their own. A browser lays out one long run of text anew on every
// change to it (tens of milliseconds at 50,000 characters); a slice is laid
// out alone, so a keystroke costs the slice it lands in.
//
// Slices are cut where the text around the caret does not move them: from
// the start of the drawn part forward up to the caret, and from its end
// backward down to the caret, each cut after a space when there is one
// between SLICE_MIN and SLICE_MAX characters from the previous cut. A
// keystroke at the caret changes no text before it and moves no text
// after it relative to the line's end, so only the slice around the caret
// is new; the others are kept by their text, and one kept from the last
// drawing only has its column attributes rewritten.
//
// A line past MAX_DRAWN_CHARS draws only about that many characters around
// the caret (or its start), with a note of how many are left out on each
// side; both ends of that part are steps from the line's ends, so that
// typing moves neither until the caret has gone a step.

import { nextCodePointBoundary, prevCodePointBoundary } from '../model/code-point';
import type { ParsedLine } from '../model/line-classifier';
import type { LineText } from '../model/long-text';
import type { LineDrawContext } from './line-render';
import { isLineActive } from './line-render';
import { placeChildren } from './table-grid';

const SLICE_MIN = 1_000;
const SLICE_MAX = 4_000;
/** About the most characters of one line that are drawn. */
export const MAX_DRAWN_CHARS = 120_000;
const WINDOW_STEP = MAX_DRAWN_CHARS / 4;

/** The cut after `start` going forward: after the first space past SLICE_MIN, else SLICE_MAX on. */
function cutForward(text: string, start: number, limit: number): number {
  if (limit - start <= SLICE_MAX) return limit;
  const space = text.indexOf(' ', start + SLICE_MIN);
  if (space >= 0 && space + 1 <= start + SLICE_MAX) return space + 1;
  return nextCodePointBoundary(text, start + SLICE_MAX - 1);
}

/** The cut before `end` going backward: after the last space before end − SLICE_MIN, else SLICE_MAX back. */
function cutBackward(text: string, end: number, limit: number): number {
  if (end - limit <= SLICE_MAX) return limit;
  const space = text.lastIndexOf(' ', end - SLICE_MIN - 1);
  if (space >= 0 && space + 1 >= end - SLICE_MAX) return space + 1;
  return prevCodePointBoundary(text, end - SLICE_MAX + 1);
}

/**
 * Where the slices of `text` from `from` to `to` end (each end is the next
 * slice's start): cut forward up to `caret`, backward down to it.
 */
export function sliceEnds(text: string, from: number, to: number, caret: number | null = null): number[] {
  const at = caret === null ? to : Math.max(from, Math.min(to, caret));
  const forward: number[] = [];
  let start = from;
  for (let cut = cutForward(text, start, to); cut <= at && cut < to; cut = cutForward(text, start, to)) {
    forward.push(cut);
    start = cut;
  }
  const backward: number[] = [to];
  let end = to;
  for (let cut = cutBackward(text, end, start); cut > start && cut >= at; cut = cutBackward(text, end, start)) {
    backward.push(cut);
    end = cut;
  }
  return forward.concat(backward.reverse());
}

/** The columns drawn of a line of `length`: all, or about MAX_DRAWN_CHARS around `focus`. */
export function drawnSpan(length: number, focus: number | null): { from: number; to: number } {
  if (length <= MAX_DRAWN_CHARS) return { from: 0, to: length };
  const center = Math.max(0, Math.min(length, focus ?? 0));
  const half = MAX_DRAWN_CHARS / 2;
  const from = Math.floor(Math.max(0, center - half) / WINDOW_STEP) * WINDOW_STEP;
  const to = length - Math.floor(Math.max(0, length - center - half) / WINDOW_STEP) * WINDOW_STEP;
  return { from, to };
}

/** The note of characters left out before or after the drawn part, kept while it says the same. */
function elided(kept: HTMLElement | undefined, count: number, where: 'before' | 'after'): HTMLElement {
  const text = `… ${count.toLocaleString('en-US')} more characters`;
  if (kept?.textContent === text) return kept;
  const el = document.createElement('div');
  el.className = `zelvaquip-line-elided zelvaquip-line-elided-${where}`;
  el.textContent = text;
  return el;
}

/**
 * The element of one long line. Invariant: `slices` maps each drawn
 * slice's text to its elements in drawing order, whose spans' `col` are
 * the slices' columns.
 */
export class LongLine {
  readonly element: HTMLDivElement;
  private slices = new Map<string, HTMLElement[]>();
  private before: HTMLElement | undefined;
  private after: HTMLElement | undefined;

  constructor(line: number) {
    this.element = document.createElement('div');
    this.element.dataset.line = String(line);
  }

  /**
   * Draws `parsed` (a line past the plain-line length) whose text is
   * `lineText`; `caretCol` is the caret's column when it is on this line.
   * Only the drawn part is read, so a keystroke never reads the whole line.
   */
  draw(line: number, parsed: ParsedLine, lineText: LineText, ctx: LineDrawContext, caretCol: number | null): void {
    const active = isLineActive(line, ctx.span, ctx.mode);
    const length = lineText.length;
    const { from, to } = drawnSpan(length, caretCol);
    // The drawn part, with its columns counted from `from`.
    const text = lineText.slice(from, to);
    const classes = `zelvaquip-line zelvaquip-kind-${parsed.kind} zelvaquip-line-plain${active ? ' zelvaquip-line-active' : ''}`;
    if (this.element.className !== classes) this.element.className = classes;
    this.element.dataset.line = String(line);
    const ends = sliceEnds(text, 0, to - from, caretCol === null ? null : caretCol - from);
    const next = new Map<string, HTMLElement[]>();
    const wanted: HTMLElement[] = [];
    if (from > 0) wanted.push((this.before = elided(this.before, from, 'before')));
    let start = 0;
    for (const end of ends) {
      const piece = text.slice(start, end);
      // Equal pieces (a line of one repeated character) each keep an element of their own, in order.
      const slice = this.slices.get(piece)?.shift() ?? newSlice(piece);
      const span = slice.firstChild as HTMLElement;
      const col = String(from + start);
      const lineName = String(line);
      if (span.dataset.col !== col) span.dataset.col = col;
      if (span.dataset.line !== lineName) span.dataset.line = lineName;
      const same = next.get(piece);
      if (same) same.push(slice);
      else next.set(piece, [slice]);
      wanted.push(slice);
      start = end;
    }
    if (to < length) wanted.push((this.after = elided(this.after, length - to, 'after')));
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
