import { diffLines, type Hunk } from './line-diff';

// The merge of last resort for `mergeThreeWay`: each side's hunks against the
// base, applied together where they do not overlap. Pure and free of
// outside imports, like merge.ts.

/**
 * Whether hunks of the two sides touch the same base lines. Two insertions
 * at one place do not (local's lines go first); an insertion at either edge
 * of the other side's replaced lines does, since nothing says on which side
 * of them it belongs.
 */
function overlaps(x: Hunk, y: Hunk): boolean {
  const xEmpty = x.baseStart === x.baseEnd;
  const yEmpty = y.baseStart === y.baseEnd;
  if (xEmpty && yEmpty) return false;
  if (xEmpty) return y.baseStart <= x.baseStart && x.baseStart <= y.baseEnd;
  if (yEmpty) return x.baseStart <= y.baseStart && y.baseStart <= x.baseEnd;
  return x.baseStart < y.baseEnd && y.baseStart < x.baseEnd;
}

/** Whether `x` overlaps any of `group`, which is sorted and disjoint. */
function overlapsAny(x: Hunk, group: readonly Hunk[]): boolean {
  for (let k = group.length - 1; k >= 0; k--) {
    const g = group[k];
    if (overlaps(x, g)) return true;
    if (g.baseEnd < x.baseStart) return false;
  }
  return false;
}

/** Where each line starts in its text, plus one past the end for the line after the last. */
function lineStarts(lines: readonly string[]): Int32Array {
  const starts = new Int32Array(lines.length + 1);
  for (let i = 0, at = 0; i < lines.length; i++) {
    at += lines[i].length + 1;
    starts[i + 1] = at;
  }
  return starts;
}

/** One of the three texts with its lines and their offsets. */
interface Text {
  text: string;
  lines: readonly string[];
  starts: Int32Array;
}

function text(content: string, lines: readonly string[]): Text {
  return { text: content, lines, starts: lineStarts(lines) };
}

/** Whether the side's lines for the group's span equal the other side's. */
function sameSpan(x: Text, xFrom: number, xTo: number, y: Text, yFrom: number, yTo: number): boolean {
  if (xTo - xFrom !== yTo - yFrom) return false;
  for (let k = 0; k < xTo - xFrom; k++) if (x.lines[xFrom + k] !== y.lines[yFrom + k]) return false;
  return true;
}

/**
 * Both sides' changes put into the base, or null when hunks of the two
 * sides overlap and make different text there. An overlap where both sides
 * made the same text is taken once. The result is cut from the inputs in
 * runs of whole lines, concatenated rather than joined: a join copies the
 * whole text at once, which costs more than the rest of the merge.
 */
export function mergeHunks(
  baseText: string,
  base: readonly string[],
  localText: string,
  local: readonly string[],
  remoteText: string,
  remote: readonly string[],
): string | null {
  const lh = diffLines(base, local);
  const rh = diffLines(base, remote);
  const b = text(baseText, base);
  const l = text(localText, local);
  const r = text(remoteText, remote);
  let merged = '';
  let any = false;
  const add = (t: Text, from: number, to: number): void => {
    if (to <= from) return;
    const piece = t.text.slice(t.starts[from], t.starts[to] - 1);
    merged = any ? merged + '\n' + piece : piece;
    any = true;
  };
  // Line index of a side = base index + that side's growth from the hunks before.
  let growL = 0;
  let growR = 0;
  let at = 0;
  let i = 0;
  let j = 0;
  while (i < lh.length || j < rh.length) {
    // The group starts with the earlier hunk; local first at a tie.
    const startLocal = j >= rh.length || (i < lh.length && lh[i].baseStart <= rh[j].baseStart);
    const groupL: Hunk[] = [];
    const groupR: Hunk[] = [];
    if (startLocal) groupL.push(lh[i++]);
    else groupR.push(rh[j++]);
    for (;;) {
      if (i < lh.length && overlapsAny(lh[i], groupR)) groupL.push(lh[i++]);
      else if (j < rh.length && overlapsAny(rh[j], groupL)) groupR.push(rh[j++]);
      else break;
    }
    let from = Infinity;
    let to = -Infinity;
    let addL = 0;
    let addR = 0;
    for (const h of groupL) {
      from = Math.min(from, h.baseStart);
      to = Math.max(to, h.baseEnd);
      addL += h.sideEnd - h.sideStart - (h.baseEnd - h.baseStart);
    }
    for (const h of groupR) {
      from = Math.min(from, h.baseStart);
      to = Math.max(to, h.baseEnd);
      addR += h.sideEnd - h.sideStart - (h.baseEnd - h.baseStart);
    }
    add(b, at, from);
    const lFrom = from + growL;
    const lTo = to + growL + addL;
    const rFrom = from + growR;
    const rTo = to + growR + addR;
    if (groupR.length === 0) add(l, lFrom, lTo);
    else if (groupL.length === 0) add(r, rFrom, rTo);
    else if (sameSpan(l, lFrom, lTo, r, rFrom, rTo)) add(l, lFrom, lTo);
    else return null;
    growL += addL;
    growR += addR;
    at = to;
  }
  add(b, at, base.length);
  return merged;
}
