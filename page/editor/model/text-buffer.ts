// The text of the open note as an array of lines. Every change goes through
// `apply`, which returns what it changed together with the exact inverse, so
// that undo, the line model and the view all work from the same record.

import { nextCodePointBoundary, prevCodePointBoundary } from './code-point';
import { held, joinLine, LONG_LINE_LENGTH, LongText, subLine } from './long-text';
import type { HeldLine, LineText } from './long-text';
import { comparePositions, copyPosition, normalizeLineEndings, orderedRange } from './position';
import type { Position, Range } from './position';

/** Replace the text of `range` (ends in either order) by `text` (any line endings). */
export interface TextEdit {
  range: Range;
  text: string;
}

/** What one `apply` did. Dirty lines are in the coordinates of the new text. */
export interface EditResult {
  version: number;
  /** The edits as applied: clamped, ordered, normalised, ascending. */
  changes: TextEdit[];
  /** For each change, the edit that undoes it, ascending. */
  inverseChanges: TextEdit[];
  dirtyFromLine: number;
  dirtyToLine: number;
  lineDelta: number;
}

/**
 * Invariant: `lines` is never empty and no line holds "\n" or "\r". A line
 * longer than LONG_LINE_LENGTH is also held in `long`, under its index, as
 * a LongText of the same text, and edits to it go through that: its entry
 * in `lines` is then the LongText's string form, which is built without
 * copying the text and is copied only by what reads it whole. So the
 * change path reads such a line only through `getLineText`.
 */
export class TextBuffer {
  private lines: string[];
  private readonly long = new Map<number, LongText>();
  private versionValue = 0;
  /** The joined text and the version it was joined at; every change raises the version. */
  private joined: { version: number; text: string } | null = null;

  constructor(text = '') {
    this.lines = normalizeLineEndings(text).split('\n');
    for (let i = 0; i < this.lines.length; i++) {
      if (this.lines[i].length > LONG_LINE_LENGTH) this.long.set(i, LongText.from(this.lines[i]));
    }
  }

  /** Raised by one by every `apply` given at least one edit. */
  get version(): number {
    return this.versionValue;
  }

  get lineCount(): number {
    return this.lines.length;
  }

  /** The text of line `i`; throws a RangeError outside 0 … lineCount − 1. */
  getLine(i: number): string {
    this.checkIndex(i);
    return this.lines[i];
  }

  getLineLength(i: number): number {
    this.checkIndex(i);
    return this.lines[i].length;
  }

  /**
   * Line `i` for reading a part of it: the string itself, or for a line
   * past LONG_LINE_LENGTH its chunks, which read a few characters without
   * making the whole line one string.
   */
  getLineText(i: number): LineText {
    this.checkIndex(i);
    return this.heldAt(i);
  }

  /** The live list of lines, for reading only. */
  getLines(): readonly string[] {
    return this.lines;
  }

  /**
   * The whole text. Joining a long note costs milliseconds, and the preview
   * and saving ask for it again and again between edits, so the join is kept
   * until the next change.
   */
  getText(): string {
    if (this.joined?.version !== this.versionValue) this.joined = { version: this.versionValue, text: this.lines.join('\n') };
    return this.joined.text;
  }

  /** The line clamped into the text, then the column into that line. */
  clampPosition(p: Position): Position {
    const line = clamp(Math.trunc(p.line) || 0, 0, this.lines.length - 1);
    const col = clamp(Math.trunc(p.col) || 0, 0, this.lines[line].length);
    return { line, col };
  }

  getRangeText(range: Range): string {
    const { from, to } = orderedRange(this.clampPosition(range.from), this.clampPosition(range.to));
    if (from.line === to.line) return this.heldAt(from.line).slice(from.col, to.col);
    const parts = [this.heldAt(from.line).slice(from.col)];
    for (let i = from.line + 1; i < to.line; i++) parts.push(this.lines[i]);
    parts.push(this.heldAt(to.line).slice(0, to.col));
    return parts.join('\n');
  }

  positionToOffset(p: Position): number {
    const { line, col } = this.clampPosition(p);
    let offset = col;
    for (let i = 0; i < line; i++) offset += this.lines[i].length + 1;
    return offset;
  }

  /** An offset on a line break maps to the end of the line before it. */
  offsetToPosition(offset: number): Position {
    let rest = Math.max(0, Math.trunc(offset) || 0);
    for (let i = 0; i < this.lines.length; i++) {
      const len = this.lines[i].length;
      if (len >= rest) return { line: i, col: rest };
      rest -= len + 1;
    }
    const last = this.lines.length - 1;
    return { line: last, col: this.lines[last].length };
  }

  /**
   * The position one character after `p`: over a whole code point, or to
   * the start of the next line from a line's end. The end of the text stays.
   */
  positionAfter(p: Position): Position {
    const { line, col } = this.clampPosition(p);
    const text = this.heldAt(line);
    if (col < text.length) return { line, col: nextCodePointBoundary(text, col) };
    return line + 1 < this.lines.length ? { line: line + 1, col: 0 } : { line, col };
  }

  /** The position one character before `p` (see `positionAfter`). */
  positionBefore(p: Position): Position {
    const { line, col } = this.clampPosition(p);
    if (col > 0) return { line, col: prevCodePointBoundary(this.heldAt(line), col) };
    return line > 0 ? { line: line - 1, col: this.lines[line - 1].length } : { line, col };
  }

  /** Applies one edit or a list of non-overlapping edits. */
  apply(edits: TextEdit | readonly TextEdit[]): EditResult {
    const list = isEditList(edits) ? edits : [edits];
    if (list.length === 0) {
      return {
        version: this.versionValue,
        changes: [],
        inverseChanges: [],
        dirtyFromLine: 0,
        dirtyToLine: 0,
        lineDelta: 0,
      };
    }
    const oldCount = this.lines.length;
    const normalized = list.map((e) => ({
      range: orderedRange(this.clampPosition(e.range.from), this.clampPosition(e.range.to)),
      text: normalizeLineEndings(e.text),
    }));
    // Last first, so that applying one edit never moves those still to come.
    const order = normalized.map((_, i) => i).sort((a, b) => comparePositions(normalized[b].range.from, normalized[a].range.from) || b - a);
    const inverses: TextEdit[] = new Array(normalized.length);
    let dirtyFrom = Number.MAX_SAFE_INTEGER;
    let dirtyTo = -1;
    for (const idx of order) {
      const { range, text } = normalized[idx];
      const { from, to } = range;
      const removed = this.getRangeText(range);
      const pieces = text.split('\n');
      const k = pieces.length - 1;
      const first = this.heldAt(from.line);
      const prefix = (): HeldLine => subLine(first, 0, from.col);
      const suffix = (): HeldLine => subLine(this.heldAt(to.line), to.col, this.lines[to.line].length);
      let end: Position;
      if (k === 0) {
        // Typing inside a long line: only the chunks around the change are new.
        const line = from.line === to.line && first instanceof LongText ? first.replace(from.col, to.col, pieces[0]) : joinLine([prefix(), pieces[0], suffix()]);
        this.replaceLines(from.line, to.line, [line.length > LONG_LINE_LENGTH ? line : line.toString()]);
        end = { line: from.line, col: from.col + pieces[0].length };
      } else {
        const replacement: HeldLine[] = pieces.map(held);
        replacement[0] = joinLine([prefix(), pieces[0]]);
        replacement[k] = joinLine([pieces[k], suffix()]);
        this.replaceLines(from.line, to.line, replacement);
        end = { line: from.line + k, col: pieces[k].length };
      }
      inverses[idx] = { range: { from: copyPosition(from), to: end }, text: removed };
      dirtyFrom = Math.min(dirtyFrom, from.line);
      if (dirtyTo >= 0) dirtyTo += k - (to.line - from.line);
      dirtyTo = Math.max(dirtyTo, end.line);
    }
    this.versionValue++;
    const last = this.lines.length - 1;
    // Ascending by start; equal starts in the order they were applied, last first.
    const ascending = order.slice().reverse();
    // Each inverse was taken before the edits in front of it were applied;
    // carry it through them so that the inverses, applied as one list,
    // restore the earlier text exactly. Where the previous edit's end went
    // says where everything after it went.
    let prevTo: Position | null = null;
    let prevEnd: Position | null = null;
    for (const idx of ascending) {
      const inv = inverses[idx].range;
      if (prevTo && prevEnd) {
        inv.from = shiftPosition(inv.from, prevTo, prevEnd);
        inv.to = shiftPosition(inv.to, prevTo, prevEnd);
      }
      prevTo = normalized[idx].range.to;
      prevEnd = inv.to;
    }
    return {
      version: this.versionValue,
      changes: ascending.map((i) => normalized[i]),
      inverseChanges: ascending.map((i) => inverses[i]),
      dirtyFromLine: clamp(dirtyFrom, 0, last),
      dirtyToLine: clamp(dirtyTo, 0, last),
      lineDelta: this.lines.length - oldCount,
    };
  }

  /** Replaces the whole text by one ordinary edit. */
  reset(text: string): EditResult {
    const last = this.lines.length - 1;
    return this.apply({ range: { from: { line: 0, col: 0 }, to: { line: last, col: this.lines[last].length } }, text });
  }

  private heldAt(i: number): HeldLine {
    return this.long.size > 0 ? (this.long.get(i) ?? this.lines[i]) : this.lines[i];
  }

  private replaceLines(fromLine: number, toLine: number, replacement: HeldLine[]): void {
    const removeCount = toLine - fromLine + 1;
    this.moveLong(fromLine, toLine, replacement.length - removeCount);
    if (replacement.length === 1 && removeCount === 1) {
      this.lines[fromLine] = this.textOf(fromLine, replacement[0]);
      return;
    }
    const texts = replacement.map((line, i) => this.textOf(fromLine + i, line));
    if (texts.length < 10_000) {
      this.lines.splice(fromLine, removeCount, ...texts);
    } else {
      // A huge argument list would overflow the call stack; rebuild in place
      // so that the list handed out by getLines stays the live one.
      const tail = this.lines.slice(toLine + 1);
      this.lines.length = fromLine;
      for (const line of texts) this.lines.push(line);
      for (const line of tail) this.lines.push(line);
    }
  }

  /** The string of a line that goes in at index `i`, which is remembered as long when it is. */
  private textOf(i: number, line: HeldLine): string {
    if (typeof line === 'string') return line;
    this.long.set(i, line);
    return line.toString();
  }

  /** Forgets the long lines `fromLine` … `toLine` and moves those after them by `delta`. */
  private moveLong(fromLine: number, toLine: number, delta: number): void {
    if (this.long.size === 0) return;
    const moved: [number, LongText][] = [];
    for (const [i, text] of this.long) {
      if (i < fromLine) continue;
      this.long.delete(i);
      if (i > toLine) moved.push([i + delta, text]);
    }
    for (const [i, text] of moved) this.long.set(i, text);
  }

  private checkIndex(i: number): void {
    if (!(i >= 0 && i < this.lines.length) || !Number.isInteger(i)) {
      throw new RangeError(`Line index ${i} out of bounds (0..${this.lines.length - 1})`);
    }
  }
}

function isEditList(edits: TextEdit | readonly TextEdit[]): edits is readonly TextEdit[] {
  return Array.isArray(edits);
}

/** `p`, at or after an edit's end `before`, moved as that end moved to `after`. */
function shiftPosition(p: Position, before: Position, after: Position): Position {
  return p.line === before.line
    ? { line: after.line, col: after.col + p.col - before.col }
    : { line: p.line + after.line - before.line, col: p.col };
}

function clamp(value: number, low: number, high: number): number {
  return value < low ? low : value > high ? high : value;
}
