// A line too long to be rebuilt on every keystroke, held as a list of
// chunks. A JavaScript string cannot be changed in place: a keystroke in a
// 10 MB line as one string makes a new 10 MB string, which the engine
// copies in full the first time anything reads it, and throws away at the
// next keystroke. Held in chunks, a keystroke makes one new chunk and a new
// list of references to the others, and reading a few characters around
// the caret reads only the chunks they lie in.
//
// A LongText never changes: an edit returns a new one that shares every
// chunk it did not touch, so a record made from one stays true.
//
// Invariant: every chunk is non-empty and at most CHUNK_MAX code units
// long; `starts[i]` is where chunk i begins and `starts[n]` the length. An
// edit joins a chunk left below CHUNK_MIN with a neighbour it fits with, so
// the chunks stay about as few as the length needs (a keystroke costs a
// reference per chunk, about 1,200 for 10 MB).

/** What reading a line needs; a string is one, and so is a LongText. */
export interface LineText {
  readonly length: number;
  charCodeAt(index: number): number;
  /** As String.prototype.slice, for non-negative bounds. */
  slice(start?: number, end?: number): string;
}

/** Lines longer than this are held as a LongText. */
export const LONG_LINE_LENGTH = 32_768;

const CHUNK_TARGET = 8_192;
/** The longest chunk. */
export const CHUNK_MAX = 16_384;
const CHUNK_MIN = 2_048;

export class LongText implements LineText {
  /** The whole text as one string, made when first asked for. */
  private whole: string | null = null;
  /** The chunk the last `charCodeAt` read, so that a scan finds the next one at once. */
  private lastChunk = 0;

  private constructor(
    private readonly chunks: readonly string[],
    private readonly starts: readonly number[],
  ) {}

  /** `text` cut into chunks (slices of it, so nothing is copied). */
  static from(text: string): LongText {
    return LongText.fromChunks([text]);
  }

  private static of(chunks: string[]): LongText {
    const starts = new Array<number>(chunks.length + 1);
    let at = 0;
    for (let i = 0; i < chunks.length; i++) {
      starts[i] = at;
      at += chunks[i].length;
    }
    starts[chunks.length] = at;
    return new LongText(chunks, starts);
  }

  get length(): number {
    return this.starts[this.chunks.length];
  }

  /** How many chunks hold the text (for tests of the invariant). */
  get chunkCount(): number {
    return this.chunks.length;
  }

  /** Chunk `i` (0 … chunkCount − 1). */
  chunk(i: number): string {
    return this.chunks[i];
  }

  /** The text of `pieces` one after the other, sharing them as chunks where they are long. */
  static fromChunks(pieces: readonly string[]): LongText {
    return LongText.of(normalizeChunks(pieces));
  }

  charCodeAt(index: number): number {
    if (!(index >= 0 && index < this.length)) return NaN;
    let c = this.lastChunk;
    if (!(index >= this.starts[c] && index < this.starts[c + 1])) c = this.lastChunk = this.chunkAt(index);
    return this.chunks[c].charCodeAt(index - this.starts[c]);
  }

  slice(start = 0, end = this.length): string {
    const from = clamp(start, 0, this.length);
    const to = clamp(end, from, this.length);
    if (from === to) return '';
    if (from === 0 && to === this.length) return this.toString();
    const first = this.chunkAt(from);
    const last = this.chunkAt(to - 1);
    if (first === last) return this.chunks[first].slice(from - this.starts[first], to - this.starts[first]);
    const pieces = [this.chunks[first].slice(from - this.starts[first])];
    for (let i = first + 1; i < last; i++) pieces.push(this.chunks[i]);
    pieces.push(this.chunks[last].slice(0, to - this.starts[last]));
    return concatAll(pieces, 0, pieces.length);
  }

  /** Columns `from` … `to` (clamped) as a LongText sharing the chunks, or a string when short. */
  sub(start: number, end: number): string | LongText {
    const from = clamp(start, 0, this.length);
    const to = clamp(end, from, this.length);
    if (to - from <= LONG_LINE_LENGTH) return this.slice(from, to);
    if (from === 0 && to === this.length) return this;
    const first = this.chunkAt(from);
    const last = this.chunkAt(to - 1);
    const pieces = this.chunks.slice(first, last + 1);
    pieces[pieces.length - 1] = pieces[pieces.length - 1].slice(0, to - this.starts[last]);
    pieces[0] = pieces[0].slice(from - this.starts[first]);
    return LongText.of(normalizeChunks(pieces));
  }

  /**
   * The text with `from` … `to` replaced by `text`: the chunks around the
   * change are made anew, all others are shared.
   */
  replace(start: number, end: number, text: string): LongText {
    const from = clamp(start, 0, this.length);
    const to = clamp(end, from, this.length);
    // The chunks that hold the change, widened by one on each side so that
    // a chunk left small can join a neighbour.
    const first = Math.max(0, this.chunkAt(from) - 1);
    const last = Math.min(this.chunks.length - 1, this.chunkAt(Math.max(from, to - 1)) + 1);
    const around = this.chunks.slice(first, last + 1);
    const base = this.starts[first];
    const whole = concatAll(around, 0, around.length);
    const middle = normalizeChunks([whole.slice(0, from - base), text, whole.slice(to - base)]);
    const chunks = this.chunks.slice(0, first).concat(middle, this.chunks.slice(last + 1));
    return LongText.of(chunks);
  }

  /**
   * The whole text as one string, built as a tree of the chunks rather than
   * copied: it costs a reference per chunk until something reads it whole.
   */
  toString(): string {
    return (this.whole ??= concatAll(this.chunks as string[], 0, this.chunks.length));
  }

  /** The index of the chunk that holds `index` (0 … length − 1). */
  private chunkAt(index: number): number {
    let low = 0;
    let high = this.chunks.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (this.starts[mid] <= index) low = mid;
      else high = mid - 1;
    }
    return low;
  }
}

/** A line as the buffer holds it: a string, or a LongText past LONG_LINE_LENGTH. */
export type HeldLine = string | LongText;

/** `text` in the form the buffer holds it. */
export function held(text: string): HeldLine {
  return text.length > LONG_LINE_LENGTH ? LongText.from(text) : text;
}

/** Columns `from` … `to` of a held line, itself held. */
export function subLine(line: HeldLine, from: number, to: number): HeldLine {
  return typeof line === 'string' ? line.slice(from, to) : line.sub(from, to);
}

/** The parts one after the other, held: a string when short, else a LongText sharing their chunks. */
export function joinLine(parts: readonly HeldLine[]): HeldLine {
  let length = 0;
  for (const part of parts) length += part.length;
  if (length <= LONG_LINE_LENGTH) {
    let out = '';
    for (const part of parts) out += part.toString();
    return out;
  }
  const pieces: string[] = [];
  for (const part of parts) {
    if (typeof part === 'string') pieces.push(part);
    else for (let i = 0; i < part.chunkCount; i++) pieces.push(part.chunk(i));
  }
  return LongText.fromChunks(pieces);
}

/**
 * The chunks of the pieces' text: empty ones dropped, a small chunk joined
 * with its neighbour while they fit (topped up from a long one otherwise),
 * long ones cut into CHUNK_TARGET pieces. Only the last chunk may be below
 * CHUNK_MIN, and then it does not fit with the one before it.
 */
function normalizeChunks(pieces: readonly string[]): string[] {
  const out: string[] = [];
  let acc = '';
  for (let piece of pieces) {
    if (piece.length === 0) continue;
    if (acc.length + piece.length <= CHUNK_MAX && (acc.length < CHUNK_MIN || piece.length < CHUNK_MIN)) {
      acc += piece;
      continue;
    }
    if (acc.length > 0 && acc.length < CHUNK_MIN) {
      // The piece is longer than CHUNK_MAX − CHUNK_MIN, so what is left of it is not small.
      const take = CHUNK_TARGET - acc.length;
      acc += piece.slice(0, take);
      piece = piece.slice(take);
    }
    if (acc.length > 0) out.push(acc);
    acc = piece;
    while (acc.length > CHUNK_MAX) {
      out.push(acc.slice(0, CHUNK_TARGET));
      acc = acc.slice(CHUNK_TARGET);
    }
  }
  if (acc.length > 0) out.push(acc);
  return out;
}

/** The pieces `lo` … `hi` − 1 joined as a balanced tree of concatenations (no copying). */
function concatAll(pieces: readonly string[], lo: number, hi: number): string {
  if (hi - lo === 0) return '';
  if (hi - lo === 1) return pieces[lo];
  const mid = (lo + hi) >> 1;
  return concatAll(pieces, lo, mid) + concatAll(pieces, mid, hi);
}

function clamp(value: number, low: number, high: number): number {
  return value < low ? low : value > high ? high : value;
}
