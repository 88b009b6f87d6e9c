// Word and character counts of the open note, kept per line so that one
// keystroke recounts one line instead of the whole text.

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
  let words = 0;
  let inWord = false;
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    const blank = c === 32 || c === 9 || c === 10 || c === 13;
    if (!blank && !inWord) words++;
    inWord = !blank;
  }
  return words;
}

/**
 * Invariant: `words[i]` and `chars[i]` are the counts of line i of the text
 * last given; `totalChars` is the sum of the line lengths plus one per line
 * break, which is the text's length.
 */
export class TextStats {
  private words: number[] = [];
  private chars: number[] = [];
  private wordTotal = 0;
  private charTotal = 0;

  constructor(lines: readonly string[]) {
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

  /** Recounts every line. */
  rebuild(lines: readonly string[]): void {
    const n = lines.length;
    this.words = new Array<number>(n);
    this.chars = new Array<number>(n);
    let w = 0;
    let c = n - 1;
    for (let i = 0; i < n; i++) {
      const line = lines[i];
      w += this.words[i] = countWords(line);
      c += this.chars[i] = line.length;
    }
    this.wordTotal = w;
    this.charTotal = c;
  }

  /**
   * Recounts the lines `dirtyFrom` … `dirtyTo` of the new text after one
   * change that altered the line count by `lineDelta`; falls back to a full
   * recount when the cached counts cannot match the new text.
   */
  update(lines: readonly string[], dirtyFrom: number, dirtyTo: number, lineDelta: number): void {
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
      w -= this.words[i];
      c -= this.chars[i];
    }
    const newWords = new Array<number>(newCount);
    const newChars = new Array<number>(newCount);
    for (let k = 0; k < newCount; k++) {
      const line = lines[dirtyFrom + k];
      w += newWords[k] = countWords(line);
      c += newChars[k] = line.length;
    }
    if (oldCount === 1 && newCount === 1) {
      this.words[dirtyFrom] = newWords[0];
      this.chars[dirtyFrom] = newChars[0];
    } else {
      spliceInto(this.words, dirtyFrom, oldCount, newWords);
      spliceInto(this.chars, dirtyFrom, oldCount, newChars);
    }
    this.wordTotal = w;
    this.charTotal = c;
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
