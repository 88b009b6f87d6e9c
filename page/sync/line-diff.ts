// A line diff for the three-way merge: which runs of base lines a side
// replaced, and by which of its lines. Pure and free of imports, like
// merge.ts.

/** Base lines [baseStart, baseEnd) became the side's lines [sideStart, sideEnd). */
export interface Hunk {
  baseStart: number;
  baseEnd: number;
  sideStart: number;
  sideEnd: number;
}

/** Ranges with no line unique to both sides are compared cell by cell up to this many cells. */
const TABLE_LIMIT = 250_000;
/** Ranges this small are compared cell by cell straight away. */
const SMALL_TABLE = 64;

/** Edits a local search may use to find where two texts meet again. */
const RESYNC_EDITS = 256;

/**
 * The hunks that turn `base` into `side`, in order and never touching each
 * other. Equal lines are walked in step (a string comparison each, nothing
 * hashed); at a difference, a search of nearby edits (Myers' furthest
 * reaching paths, bounded) finds the nearest point where both continue
 * with an equal line, and the lines between become a hunk. Where that search gives up, the rest is diffed by patience
 * over line codes. Any result is a correct diff; these choices decide only
 * how finely the changes are cut.
 */
export function diffLines(base: readonly string[], side: readonly string[]): Hunk[] {
  const out: Hunk[] = [];
  const n = base.length;
  const m = side.length;
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (base[i] === side[j]) {
      i++;
      j++;
      continue;
    }
    const meet = resync(base, side, i, j);
    if (!meet) {
      const rest = new LineCodes([base.slice(i), side.slice(j)]).diff(0, 1);
      for (const h of rest) push(out, h.baseStart + i, h.baseEnd + i, h.sideStart + j, h.sideEnd + j);
      return out;
    }
    push(out, i, meet[0], j, meet[1]);
    i = meet[0];
    j = meet[1];
  }
  push(out, i, n, j, m);
  return out;
}

/**
 * The nearest point after (i, j), in edits, where the texts meet again (or
 * one of them ends), or null past RESYNC_EDITS edits.
 */
function resync(a: readonly string[], b: readonly string[], i: number, j: number): [number, number] | null {
  const n = a.length - i;
  const m = b.length - j;
  const max = RESYNC_EDITS;
  // far[k + max]: the furthest x reached on diagonal k (x - y = k) so far.
  const far = new Int32Array(2 * max + 3);
  // The best point where one text ends, and the edits it costs in all (the other's rest removed or added).
  let end: [number, number] | null = null;
  let endCost = Infinity;
  for (let d = 1; d <= max; d++) {
    if (d >= endCost) return end;
    for (let k = -d; k <= d; k += 2) {
      const fromAbove = k === -d || (k !== d && far[k - 1 + max] < far[k + 1 + max]);
      const x = fromAbove ? far[k + 1 + max] : far[k - 1 + max] + 1;
      const y = x - k;
      if (x > n || y > m || y < 0) {
        far[k + max] = x;
        continue;
      }
      if (x === n || y === m) {
        const cost = d + (n - x) + (m - y);
        if (cost < endCost) {
          endCost = cost;
          end = [i + x, j + y];
        }
      } else if (a[i + x] === b[j + y]) {
        return [i + x, j + y];
      }
      far[k + max] = x;
    }
  }
  if (end) return end;
  return null;
}

/**
 * The lines of several texts as small integers (equal lines, equal codes),
 * so that the diff compares and counts numbers instead of hashing strings
 * again at every level.
 */
export class LineCodes {
  readonly codes: Int32Array[];
  private readonly countA: Int32Array;
  private readonly countB: Int32Array;
  private readonly indexA: Int32Array;
  private readonly indexB: Int32Array;

  constructor(texts: readonly (readonly string[])[]) {
    const ids = new Map<string, number>();
    this.codes = texts.map((lines) => {
      const codes = new Int32Array(lines.length);
      for (let i = 0; i < lines.length; i++) {
        let id = ids.get(lines[i]);
        if (id === undefined) ids.set(lines[i], (id = ids.size));
        codes[i] = id;
      }
      return codes;
    });
    this.countA = new Int32Array(ids.size);
    this.countB = new Int32Array(ids.size);
    this.indexA = new Int32Array(ids.size);
    this.indexB = new Int32Array(ids.size);
  }

  /** The hunks turning text `from` into text `to`. */
  diff(from: number, to: number): Hunk[] {
    const out: Hunk[] = [];
    const a = this.codes[from];
    const b = this.codes[to];
    this.range(a, 0, a.length, b, 0, b.length, out);
    return out;
  }

  private range(a: Int32Array, a0: number, a1: number, b: Int32Array, b0: number, b1: number, out: Hunk[]): void {
    while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) {
      a0++;
      b0++;
    }
    while (a1 > a0 && b1 > b0 && a[a1 - 1] === b[b1 - 1]) {
      a1--;
      b1--;
    }
    if (a0 === a1 || b0 === b1) {
      push(out, a0, a1, b0, b1);
      return;
    }
    if ((a1 - a0) * (b1 - b0) <= SMALL_TABLE) {
      commonSubsequence(a, a0, a1, b, b0, b1, out);
      return;
    }
    const anchors = this.uniqueAnchors(a, a0, a1, b, b0, b1);
    if (anchors.length === 0) {
      commonSubsequence(a, a0, a1, b, b0, b1, out);
      return;
    }
    let pa = a0;
    let pb = b0;
    for (let k = 0; k < anchors.length; k += 2) {
      this.range(a, pa, anchors[k], b, pb, anchors[k + 1], out);
      pa = anchors[k] + 1;
      pb = anchors[k + 1] + 1;
    }
    this.range(a, pa, a1, b, pb, b1, out);
  }

  /**
   * Lines unique in both ranges, as flat pairs [aIndex, bIndex, ...], reduced
   * to the longest run increasing in both (patience sorting).
   */
  private uniqueAnchors(a: Int32Array, a0: number, a1: number, b: Int32Array, b0: number, b1: number): number[] {
    const { countA, countB, indexA, indexB } = this;
    for (let i = a0; i < a1; i++) {
      countA[a[i]]++;
      indexA[a[i]] = i;
    }
    for (let j = b0; j < b1; j++) {
      countB[b[j]]++;
      indexB[b[j]] = j;
    }
    const pairsA: number[] = [];
    const pairsB: number[] = [];
    for (let j = b0; j < b1; j++) {
      const c = b[j];
      if (countA[c] === 1 && countB[c] === 1) {
        pairsA.push(indexA[c]);
        pairsB.push(j);
      }
    }
    // The counters are shared by every level: cleared for the next range.
    for (let i = a0; i < a1; i++) countA[a[i]] = 0;
    for (let j = b0; j < b1; j++) countB[b[j]] = 0;
    const n = pairsA.length;
    if (n === 0) return [];
    // Longest increasing run of a-indices (pairs are in b order).
    const tails: number[] = [];
    const previous = new Int32Array(n);
    for (let k = 0; k < n; k++) {
      const v = pairsA[k];
      let lo = 0;
      let hi = tails.length;
      if (hi > 0 && pairsA[tails[hi - 1]] < v) lo = hi;
      else {
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (pairsA[tails[mid]] < v) lo = mid + 1;
          else hi = mid;
        }
      }
      previous[k] = lo > 0 ? tails[lo - 1] : -1;
      tails[lo] = k;
    }
    const result = new Array<number>(tails.length * 2);
    for (let k = tails[tails.length - 1], at = tails.length - 1; k >= 0; k = previous[k], at--) {
      result[at * 2] = pairsA[k];
      result[at * 2 + 1] = pairsB[k];
    }
    return result;
  }
}

function push(out: Hunk[], baseStart: number, baseEnd: number, sideStart: number, sideEnd: number): void {
  if (baseStart === baseEnd && sideStart === sideEnd) return;
  const last = out[out.length - 1];
  if (last && last.baseEnd === baseStart && last.sideEnd === sideStart) {
    last.baseEnd = baseEnd;
    last.sideEnd = sideEnd;
    return;
  }
  out.push({ baseStart, baseEnd, sideStart, sideEnd });
}

function commonSubsequence(a: Int32Array, a0: number, a1: number, b: Int32Array, b0: number, b1: number, out: Hunk[]): void {
  const n = a1 - a0;
  const m = b1 - b0;
  if (n * m > TABLE_LIMIT) {
    push(out, a0, a1, b0, b1);
    return;
  }
  // lengths[i][j]: common subsequence of a[a0+i..a1) and b[b0+j..b1).
  const w = m + 1;
  const lengths = new Uint32Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      lengths[i * w + j] = a[a0 + i] === b[b0 + j] ? lengths[(i + 1) * w + j + 1] + 1 : Math.max(lengths[(i + 1) * w + j], lengths[i * w + j + 1]);
    }
  }
  let i = 0;
  let j = 0;
  let startA = 0;
  let startB = 0;
  while (i < n && j < m) {
    if (a[a0 + i] === b[b0 + j]) {
      push(out, a0 + startA, a0 + i, b0 + startB, b0 + j);
      i++;
      j++;
      startA = i;
      startB = j;
    } else if (lengths[(i + 1) * w + j] >= lengths[i * w + j + 1]) {
      i++;
    } else {
      j++;
    }
  }
  push(out, a0 + startA, a1, b0 + startB, b1);
}
