// The heights of a long note's lines, for drawing only the visible part.
// Lines differ in height (wrapped paragraphs, headings, images, table rows),
// so a line's height is an estimate only until the line has been drawn and
// measured; from then on its measured height is kept, and moves with the
// line when lines are inserted or removed above it. Offsets and the line at
// an offset come from a Fenwick tree of the heights, in logarithmic time.

/** Lines of a note beyond which only the visible part is drawn. */
export const VIRTUALIZE_LINE_THRESHOLD = 250;
/** The height assumed for a line that has not been measured yet. */
export const ESTIMATED_LINE_HEIGHT = 30;
/** Lines drawn beyond the visible part, above and below. */
export const OVERSCAN_LINES = 35;
/**
 * Nor more than this many pixels' worth of lines beyond it (the height of
 * OVERSCAN_LINES estimated lines): a few very long lines are a screenful.
 */
export const OVERSCAN_PIXELS = OVERSCAN_LINES * ESTIMATED_LINE_HEIGHT;
/** A text this long is drawn in part even with few lines (a few lines of a wide table). */
export const VIRTUALIZE_TEXT_LENGTH = 200_000;
/** Code units that one wrapped row of a long line holds, roughly, for estimating its height. */
const UNITS_PER_ROW = 90;

/** Whether only the visible part of the text is drawn: many lines, or much text. */
export function isVirtualized(lines: readonly string[]): boolean {
  if (lines.length > VIRTUALIZE_LINE_THRESHOLD) return true;
  let length = 0;
  for (const line of lines) length += line.length;
  return length > VIRTUALIZE_TEXT_LENGTH;
}

/** The height assumed for an unmeasured line of `length` code units: longer lines wrap. */
export function estimatedHeight(length: number): number {
  return ESTIMATED_LINE_HEIGHT * Math.max(1, Math.ceil(length / UNITS_PER_ROW));
}

/** Invariant: `tree` is the Fenwick tree of `heights`; `heights.length` is the line count. */
export class HeightMap {
  private heights = new Float64Array(0);
  private measured = new Uint8Array(0);
  private tree = new Float64Array(1);

  constructor(count = 0) {
    this.reset(count);
  }

  get count(): number {
    return this.heights.length;
  }

  /** Every line back to the estimate. */
  reset(count: number): void {
    this.heights = new Float64Array(count).fill(ESTIMATED_LINE_HEIGHT);
    this.measured = new Uint8Array(count);
    this.rebuild();
  }

  /**
   * Replaces lines `from` … `from + removed − 1` by `inserted` unmeasured
   * lines. Lines replaced one for one keep their old heights as estimates.
   */
  splice(from: number, removed: number, inserted: number): void {
    const n = this.heights.length;
    if (removed === inserted) {
      this.measured.fill(0, from, from + removed);
      return;
    }
    const count = n - removed + inserted;
    const heights = new Float64Array(count);
    const measured = new Uint8Array(count);
    heights.set(this.heights.subarray(0, from));
    measured.set(this.measured.subarray(0, from));
    heights.fill(ESTIMATED_LINE_HEIGHT, from, from + inserted);
    heights.set(this.heights.subarray(from + removed), from + inserted);
    measured.set(this.measured.subarray(from + removed), from + inserted);
    this.heights = heights;
    this.measured = measured;
    this.rebuild();
  }

  /** Gives an unmeasured line another estimate. */
  estimate(line: number, height: number): void {
    if (line < 0 || line >= this.heights.length || this.measured[line] === 1) return;
    this.set(line, height);
    this.measured[line] = 0;
  }

  isMeasured(line: number): boolean {
    return this.measured[line] === 1;
  }

  heightOf(line: number): number {
    return this.heights[line];
  }

  /** Records a measured height; returns whether it differs from what was known. */
  set(line: number, height: number): boolean {
    if (line < 0 || line >= this.heights.length) return false;
    this.measured[line] = 1;
    const delta = height - this.heights[line];
    if (Math.abs(delta) < 0.01) return false;
    this.heights[line] = height;
    for (let i = line + 1; i < this.tree.length; i += i & -i) this.tree[i] += delta;
    return true;
  }

  /** The sum of the heights of lines 0 … line − 1. */
  offsetOf(line: number): number {
    let sum = 0;
    for (let i = Math.min(line, this.heights.length); i > 0; i -= i & -i) sum += this.tree[i];
    return sum;
  }

  /** The sum of the heights of lines `first` … `last`. */
  sumOf(first: number, last: number): number {
    return last < first ? 0 : this.offsetOf(last + 1) - this.offsetOf(first);
  }

  get total(): number {
    return this.offsetOf(this.heights.length);
  }

  /** The line that covers offset `y` (the first line for y < 0, the last beyond the end). */
  lineAt(y: number): number {
    const n = this.heights.length;
    if (n === 0) return 0;
    let pos = 0;
    let rest = y;
    for (let step = highestPowerOfTwo(n); step > 0; step >>= 1) {
      const next = pos + step;
      if (next <= n && this.tree[next] <= rest) {
        pos = next;
        rest -= this.tree[next];
      }
    }
    return Math.min(pos, n - 1);
  }

  private rebuild(): void {
    const n = this.heights.length;
    const tree = new Float64Array(n + 1);
    for (let i = 1; i <= n; i++) {
      tree[i] += this.heights[i - 1];
      const parent = i + (i & -i);
      if (parent <= n) tree[parent] += tree[i];
    }
    this.tree = tree;
  }
}

function highestPowerOfTwo(n: number): number {
  let p = 1;
  while (p * 2 <= n) p *= 2;
  return p;
}

/** The span of lines that differ between two versions of a text's lines. */
export interface LineSplice {
  from: number;
  removed: number;
  inserted: number;
}

/**
 * The lines replaced between `before` and `after`, found from the common
 * prefix and suffix. Unchanged lines of a text buffer keep their string
 * objects, so the comparisons are mostly identity checks.
 */
export function diffLines(before: readonly string[], after: readonly string[]): LineSplice {
  const a = before.length;
  const b = after.length;
  let prefix = 0;
  const limit = Math.min(a, b);
  while (prefix < limit && before[prefix] === after[prefix]) prefix++;
  let suffix = 0;
  while (suffix < limit - prefix && before[a - 1 - suffix] === after[b - 1 - suffix]) suffix++;
  return { from: prefix, removed: a - prefix - suffix, inserted: b - prefix - suffix };
}
