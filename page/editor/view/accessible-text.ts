// The editor's text as assistive technology reads it. The lines on screen
// are drawn elements that no screen reader follows as a text field, so the
// focused input area holds a window of the note's lines around the caret,
// with the editor's selection mirrored into it: moving the caret moves the
// area's selection, and a reader announces it as in any text field. What
// the user types or composes into the area is read back as an edit of that
// window and handed to the editor, which stays the owner of the text.
//
// Invariants:
// - The held window's value is exactly the note's text from its `start`, lines joined by "\n".
// - A window contains the caret and never splits a surrogate pair; it holds at most
//   SIDE_BUDGET code units on each side of the caret, LINE_BUDGET of them from the caret's line.
// - Windows begin and end on page boundaries of PAGE_LINES lines where the
//   budget allows, so moving line by line mostly changes only the selection.

import type { LineText } from '../model/long-text';
import type { Position, Selection } from '../model/position';

/** The note's lines; a long one is read only around the caret. */
export interface LineSource {
  readonly lineCount: number;
  getLineText(line: number): LineText;
}

/** A stretch of the note as the area holds it, with the selection in its offsets. */
export interface TextWindow {
  readonly value: string;
  /** Where `value` begins in the note. */
  readonly start: Position;
  readonly selectionStart: number;
  readonly selectionEnd: number;
  readonly direction: 'forward' | 'backward';
}

/** The lines of a page; a window spans the caret's page and the pages on either side. */
export const PAGE_LINES = 10;
/** The most code units a window holds on each side of the caret. */
export const SIDE_BUDGET = 2000;
/**
 * The most code units a window takes of the caret's own line on each side
 * of the caret. Less than the whole budget: the browser's own editing of the
 * area, on every key, takes longer the longer the area's line is, and in a
 * long line that line is the window's whole text. Some hundreds of
 * characters each side still give a reader the sentences around the caret.
 */
export const LINE_BUDGET = 750;
/**
 * A window's edges inside the caret's line move in steps of this many code
 * units, the start counted from the line's start and the end from its end:
 * text typed at the caret then moves neither, so the area, which already
 * shows what was typed, need not be written again.
 */
export const WINDOW_STEP = 250;

/** `n` rounded up to a whole number of steps; 0 when not positive. */
function steps(n: number): number {
  return n <= 0 ? 0 : Math.ceil(n / WINDOW_STEP) * WINDOW_STEP;
}

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

/** `col` moved forward (or back) off the second half of a surrogate pair. */
function boundary(text: LineText, col: number, forward: boolean): number {
  if (col <= 0 || col >= text.length || !isLowSurrogate(text.charCodeAt(col))) return col;
  return forward ? col + 1 : col - 1;
}

function clampPosition(source: LineSource, p: Position): Position {
  const line = Math.min(Math.max(0, p.line), Math.max(0, source.lineCount - 1));
  const length = source.lineCount > 0 ? source.getLineText(line).length : 0;
  return { line, col: Math.min(Math.max(0, p.col), length) };
}

/** The window of `source` around the selection's head, with the selection clipped into it. */
export function windowAround(source: LineSource, selection: Selection): TextWindow {
  if (source.lineCount === 0) return { value: '', start: { line: 0, col: 0 }, selectionStart: 0, selectionEnd: 0, direction: 'forward' };
  const head = clampPosition(source, selection.head);
  const page = Math.floor(head.line / PAGE_LINES);
  const pageFirst = Math.max(0, (page - 1) * PAGE_LINES);
  const pageLast = Math.min(source.lineCount - 1, (page + 2) * PAGE_LINES - 1);

  const caretLine = source.getLineText(head.line);
  const startCol = boundary(caretLine, steps(head.col - LINE_BUDGET), true);
  const endCol = boundary(caretLine, caretLine.length - steps(caretLine.length - head.col - LINE_BUDGET), false);
  const parts = [caretLine.slice(startCol, endCol)];
  let first = head.line;
  let last = head.line;
  if (startCol === 0) {
    let room = SIDE_BUDGET - head.col;
    while (first > pageFirst) {
      const text = source.getLineText(first - 1);
      if (text.length + 1 > room) break;
      room -= text.length + 1;
      parts.unshift(text.slice(0));
      first--;
    }
  }
  if (endCol === caretLine.length) {
    let room = SIDE_BUDGET - (caretLine.length - head.col);
    while (last < pageLast) {
      const text = source.getLineText(last + 1);
      if (text.length + 1 > room) break;
      room -= text.length + 1;
      parts.push(text.slice(0));
      last++;
    }
  }
  const value = parts.join('\n');
  const start = { line: first, col: first === head.line ? startCol : 0 };
  // Offsets of the window's lines, from which a position's offset follows.
  const lineStarts: number[] = [];
  let offset = 0;
  for (const part of parts) {
    lineStarts.push(offset);
    offset += part.length + 1;
  }
  const offsetOf = (p: Position): number => {
    const c = clampPosition(source, p);
    if (c.line < first) return 0;
    if (c.line > last) return value.length;
    const i = c.line - first;
    const lineStartCol = c.line === head.line ? startCol : 0;
    return lineStarts[i] + Math.min(Math.max(0, c.col - lineStartCol), parts[i].length);
  };
  const h = offsetOf(head);
  const a = offsetOf(selection.anchor);
  return { value, start, selectionStart: Math.min(a, h), selectionEnd: Math.max(a, h), direction: h < a ? 'backward' : 'forward' };
}

/** The note position of an offset into a window's value that begins at `start`. */
export function positionIn(value: string, start: Position, offset: number): Position {
  let line = start.line;
  let lineStart = 0;
  for (let i = value.indexOf('\n'); i >= 0 && i < offset; i = value.indexOf('\n', i + 1)) {
    line++;
    lineStart = i + 1;
  }
  return { line, col: (line === start.line ? start.col : 0) + offset - lineStart };
}

/** A change of a window's value: `[from, to)` of the old value became `text`. */
export interface WindowEdit {
  from: number;
  to: number;
  text: string;
}

/**
 * The edit that turned `held` into `value`. An edit made in a text field
 * always covers the selection it was made at, and ends where the field's
 * caret stands afterwards; both narrow down where a repeated letter went
 * ("a|a" typing "a" inserts at the caret, not after the second "a").
 */
export function editBetween(held: string, selectionStart: number, selectionEnd: number, value: string, caretAfter: number): WindowEdit | null {
  const caret = Math.min(Math.max(0, caretAfter), value.length);
  let suffix = 0;
  const suffixMax = Math.max(0, Math.min(held.length - selectionEnd, value.length - caret));
  while (suffix < suffixMax && held.charCodeAt(held.length - 1 - suffix) === value.charCodeAt(value.length - 1 - suffix)) suffix++;
  if (suffix > 0 && isLowSurrogate(held.charCodeAt(held.length - suffix))) suffix--;
  let prefix = 0;
  const prefixMax = Math.max(0, Math.min(selectionStart, value.length - suffix, held.length - suffix));
  while (prefix < prefixMax && held.charCodeAt(prefix) === value.charCodeAt(prefix)) prefix++;
  if (prefix > 0 && isHighSurrogate(held.charCodeAt(prefix - 1))) prefix--;
  const from = prefix;
  const to = held.length - suffix;
  const text = value.slice(prefix, value.length - suffix);
  if (from === to && text === '') return null;
  return { from, to, text };
}

/** What an edit of the area means to the editor. */
export type MirroredInput =
  /** The text replaced the selection (or went in at the caret). */
  | { kind: 'selection'; text: string }
  /** The text replaced `count` code units before a collapsed caret on its line. */
  | { kind: 'before-caret'; text: string; count: number }
  /** Anything else: the text replaced the range between two note positions. */
  | { kind: 'range'; from: Position; to: Position; text: string };

/**
 * Keeps an area's value and selection in step with the editor's, and reads
 * back what the user changed. Until the first `show` it holds nothing and
 * `take` answers null: the area is then an empty field that its owner
 * reads as a whole.
 */
export class TextMirror {
  private held: TextWindow | null = null;

  constructor(private readonly area: HTMLTextAreaElement) {}

  get active(): boolean {
    return this.held !== null;
  }

  /** Writes the window into the area, touching only what differs (a rewrite would cost a reader its place). */
  show(window: TextWindow): void {
    const area = this.area;
    if (area.value !== window.value) area.value = window.value;
    // Engines differ in the direction they report for a caret; it matters only for a selection.
    const turned = window.selectionStart !== window.selectionEnd && area.selectionDirection !== window.direction;
    if (area.selectionStart !== window.selectionStart || area.selectionEnd !== window.selectionEnd || turned) {
      area.setSelectionRange(window.selectionStart, window.selectionEnd, window.direction);
    }
    this.held = window;
  }

  /** Forgets the window and empties the area. */
  clear(): void {
    this.held = null;
    this.area.value = '';
  }

  /**
   * The text a running composition has put in place of the selection, and
   * the text before it on its line.
   */
  composition(): { before: string; text: string } | null {
    const held = this.held;
    if (held === null) return null;
    const value = this.area.value;
    const start = Math.min(held.selectionStart, value.length);
    const end = Math.max(start, value.length - (held.value.length - held.selectionEnd));
    const lineStart = value.lastIndexOf('\n', start - 1) + 1;
    return { before: value.slice(lineStart, start), text: value.slice(start, end) };
  }

  /** The user's change since the last `show` or `take`, or null when there is none. */
  take(): MirroredInput | null {
    const held = this.held;
    if (held === null) return null;
    const area = this.area;
    const value = area.value;
    const edit = editBetween(held.value, held.selectionStart, held.selectionEnd, value, area.selectionEnd);
    this.held = {
      value,
      start: held.start,
      selectionStart: area.selectionStart,
      selectionEnd: area.selectionEnd,
      direction: area.selectionDirection === 'backward' ? 'backward' : 'forward',
    };
    if (edit === null) return null;
    if (edit.from === held.selectionStart && edit.to === held.selectionEnd) return { kind: 'selection', text: edit.text };
    const collapsed = held.selectionStart === held.selectionEnd;
    if (collapsed && edit.to === held.selectionStart && !held.value.slice(edit.from, edit.to).includes('\n')) {
      return { kind: 'before-caret', text: edit.text, count: edit.to - edit.from };
    }
    return { kind: 'range', from: positionIn(held.value, held.start, edit.from), to: positionIn(held.value, held.start, edit.to), text: edit.text };
  }
}
