// Word and character counts of the open note, kept per line so that one
// keystroke recounts one line instead of the whole text.

import type { LineText } from './long-text';
import type { EditResult } from './text-buffer';

/** What the status bar shows. */
export interface EditorStats {
  words: number;
  /** The text's length in UTF-16 code units. */
  characters: number;
  lines: number;
  /** At least 1: the word count divided by 220, rounded up. */
  readingMinutes: number;
}

/** Runs of characters other than space, tab, LF and CR. */
export function countWords(line: string): number {
  return countWordsIn(line, 0, line.length, false).words;
}

/** The words that begin in `line` from `from` to `to`, after a word when `inWord`. */
function countWordsIn(line: LineText, from: number, to: number, inWord: boolean): { words: number; inWord: boolean } {
  let words = 0;
  for (let i = from; i < to; i++) {
    const c = line.charCodeAt(i);
    const blank = isBlank(c);
    if (!blank && !inWord) words++;
    inWord = !blank;
  }
  return { words, inWord };
}

/** Texts up to this length are counted at once; longer ones in slices (`countSome`). */
export const EAGER_COUNT_CHARS = 100_000;
/** A changed line longer than this is recounted in a slice, not on the keystroke. */
const EAGER_LINE_CHARS = 4_000;

/**
 * Invariant: `chars[i]` is the length of line i of the text last given and
 * `totalChars` the text's length. `words[i]` is line i's word count when
 * it is at least 0; a line still to be counted holds −1 − (the count it
 * had before, shown meanwhile), and `stale` is the number of such lines,
 * none of them before `cursor`. `totalWords` sums what every line shows.
 */
export class TextStats {
  private words: number[] = [];
  private chars: number[] = [];
  private wordTotal = 0;
  private charTotal = 0;
  private stale = 0;
  private cursor = 0;
  private lines: readonly string[] = [];
  /** A long line counted in part: its index (−1: none), where counting stopped, and what it found so far. */
  private part = { line: -1, at: 0, words: 0, inWord: false };

  /**
   * `read`, when given, reads a line for counting: a long line's chunks
   * are counted a slice at a time, never read as one string.
   */
  constructor(
    lines: readonly string[],
    private readonly read: (line: number) => LineText = (line) => this.lines[line],
  ) {
    this.rebuild(lines);
  }

  get totalWords(): number {
    return this.wordTotal;
  }

  get totalChars(): number {
    return this.charTotal;
  }

  get lineCount(): number {
    return this.words.length;
  }

  /** Some lines wait to be counted (`countSome`); the word total is provisional. */
  get pending(): boolean {
    return this.stale > 0;
  }

  /** Measures every line; counts words at once for a short text, else leaves them to `countSome`. */
  rebuild(lines: readonly string[]): void {
    const n = lines.length;
    this.lines = lines;
    this.part.line = -1;
    this.words = new Array<number>(n).fill(-1);
    this.chars = new Array<number>(n);
    let c = n - 1;
    for (let i = 0; i < n; i++) c += this.chars[i] = lines[i].length;
    this.charTotal = c;
    this.wordTotal = 0;
    this.stale = n;
    this.cursor = 0;
    if (c <= EAGER_COUNT_CHARS) this.countSome(Infinity);
  }

  /**
   * Counts waiting lines until about `budget` characters were read;
   * returns whether every line is counted.
   */
  countSome(budget: number): boolean {
    const { words, lines } = this;
    let spent = 0;
    let i = this.cursor;
    while (this.stale > 0 && i < words.length && spent < budget) {
      if (words[i] < 0) {
        const line = lines[i];
        const part = this.part.line === i ? this.part : { line: i, at: 0, words: 0, inWord: false };
        if (line.length - part.at > budget - spent) {
          // A line too long for one slice is counted over several.
          const to = Math.min(line.length, part.at + Math.max(1, budget - spent));
          const found = countWordsIn(this.read(i).slice(part.at, to), 0, to - part.at, part.inWord);
          this.part = { line: i, at: to, words: part.words + found.words, inWord: found.inWord };
          this.cursor = i;
          return false;
        }
        const rest = part.at === 0 ? line : this.read(i).slice(part.at);
        const count = part.words + countWordsIn(rest, 0, rest.length, part.inWord).words;
        this.part.line = -1;
        this.wordTotal += count - (-1 - words[i]);
        words[i] = count;
        this.stale--;
        spent += line.length - part.at + 1;
      }
      i++;
    }
    this.cursor = this.stale > 0 && i < words.length ? i : 0;
    return this.stale === 0;
  }

  /**
   * Recounts the lines `dirtyFrom` … `dirtyTo` of the new text after one
   * change that altered the line count by `lineDelta`; falls back to a full
   * recount when the cached counts cannot match the new text. Long lines
   * are left to `countSome`, showing their old count meanwhile.
   */
  update(lines: readonly string[], dirtyFrom: number, dirtyTo: number, lineDelta: number): void {
    this.lines = lines;
    this.part.line = -1;
    if (this.words.length + lineDelta !== lines.length || dirtyFrom < 0 || dirtyTo < dirtyFrom) {
      this.rebuild(lines);
      return;
    }
    const span = dirtyTo - dirtyFrom + 1;
    const newCount = Math.max(1, span);
    const oldCount = Math.max(1, span - lineDelta);
    if (dirtyFrom + oldCount > this.words.length || dirtyFrom + newCount > lines.length) {
      this.rebuild(lines);
      return;
    }
    let w = this.wordTotal;
    let c = this.charTotal + lineDelta;
    for (let i = dirtyFrom; i < dirtyFrom + oldCount; i++) {
      const shown = this.words[i];
      if (shown < 0) this.stale--;
      w -= shown < 0 ? -1 - shown : shown;
      c -= this.chars[i];
    }
    const newWords = new Array<number>(newCount);
    const newChars = new Array<number>(newCount);
    for (let k = 0; k < newCount; k++) {
      const line = lines[dirtyFrom + k];
      c += newChars[k] = line.length;
      if (line.length <= EAGER_LINE_CHARS) {
        w += newWords[k] = countWords(line);
      } else {
        // Shown with the old count of the line it replaces, if any.
        const before = oldCount === newCount ? this.words[dirtyFrom + k] : -1;
        const shown = before < 0 ? -1 - before : before;
        newWords[k] = -1 - shown;
        w += shown;
        this.stale++;
        this.cursor = Math.min(this.cursor, dirtyFrom + k);
      }
    }
    if (oldCount === 1 && newCount === 1) {
      this.words[dirtyFrom] = newWords[0];
      this.chars[dirtyFrom] = newChars[0];
    } else {
      spliceInto(this.words, dirtyFrom, oldCount, newWords);
      spliceInto(this.chars, dirtyFrom, oldCount, newChars);
      if (this.cursor > dirtyFrom) this.cursor = dirtyFrom;
    }
    this.wordTotal = w;
    this.charTotal = c;
  }

  /**
   * `update` after one buffer change. A change inside one line that was
   * counted keeps that line exact from the characters around the change
   * (only the words that begin there can differ), so typing in a long line
   * never reads the line again; a line counted in part keeps its progress
   * when the change lies after it.
   */
  applyEdit(lines: readonly string[], result: EditResult): void {
    const change = result.changes.length === 1 ? result.changes[0] : null;
    const line = result.dirtyFromLine;
    const inLine =
      change !== null &&
      result.lineDelta === 0 &&
      result.dirtyToLine === line &&
      change.range.from.line === line &&
      change.range.to.line === line &&
      !change.text.includes('\n');
    const known = inLine ? this.words[line] : -1;
    const part = this.part;
    const untouched = part.line < line || part.line > result.dirtyToLine || (inLine && change.range.from.col >= part.at);
    const keepPart = part.line >= 0 && result.lineDelta === 0 && untouched;
    this.update(lines, result.dirtyFromLine, result.dirtyToLine, result.lineDelta);
    if (keepPart) this.part = part;
    // `update` left a long line to be counted again, showing its old count.
    if (!inLine || known < 0 || this.words[line] !== -1 - known) return;
    const text = this.read(line);
    const col = change.range.from.col;
    const after = col + change.text.length;
    const next = after < text.length ? text.slice(after, after + 1) : '';
    const inWord = col > 0 && !isBlank(text.charCodeAt(col - 1));
    const removed = result.inverseChanges[0].text;
    const delta = countWordsIn(change.text + next, 0, change.text.length + next.length, inWord).words - countWordsIn(removed + next, 0, removed.length + next.length, inWord).words;
    this.words[line] = known + delta;
    this.wordTotal += delta;
    this.stale--;
  }

  snapshot(): EditorStats {
    return {
      words: this.wordTotal,
      characters: this.charTotal,
      lines: this.words.length,
      readingMinutes: Math.max(1, Math.ceil(this.wordTotal / 220)),
    };
  }
}

function isBlank(c: number): boolean {
  return c === 32 || c === 9 || c === 10 || c === 13;
}

function spliceInto(target: number[], at: number, removeCount: number, items: number[]): void {
  if (items.length < 10_000) {
    target.splice(at, removeCount, ...items);
    return;
  }
  const tail = target.slice(at + removeCount);
  target.length = at;
  for (const x of items) target.push(x);
  for (const x of tail) target.push(x);
}
