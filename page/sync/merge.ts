// Line-based three-way merge of a note's local and remote texts against
// their last common version. Pure and free of outside imports, like
// operation.ts, so the sync server can share it.
import { mergeHunks } from './hunk-merge';

/** Outcome of `mergeThreeWay`. On a conflict `merged` is the remote text. */
export interface MergeResult {
  merged: string;
  hasConflict: boolean;
}

/**
 * Merges `local` and `remote`, both edited from `base`, line by line (lines
 * split at LF; a CR stays part of its line).
 *
 * Equal line counts merge line by line. Otherwise each side's changed block
 * against the base is found (common prefix, then common suffix not
 * overlapping it): blocks that do not overlap are both kept, local's first
 * when they meet at one place. When one side already holds the other's
 * changed block at the same place (an edit that reached the server though its
 * acknowledgement was lost, or the same edit made on both sides), the side
 * that holds both is the result, so nothing is duplicated. Anything else is
 * When these rules find no clean merge, the two sides are merged hunk by
 * hunk: a line diff of each side against the base, where only hunks that
 * overlap and make different text conflict (so edits far apart merge even
 * when both change the line count several times). A conflict returns the
 * remote text; the caller keeps the local one.
 */
export function mergeThreeWay(base: string, local: string, remote: string): MergeResult {
  if (local === remote) return { merged: local, hasConflict: false };
  if (local === base) return { merged: remote, hasConflict: false };
  if (remote === base) return { merged: local, hasConflict: false };
  const baseLines = base.split('\n');
  const localLines = local.split('\n');
  const remoteLines = remote.split('\n');
  const conflict: MergeResult = { merged: remote, hasConflict: true };

  const count = baseLines.length;
  if (localLines.length === count && remoteLines.length === count) {
    const merged = mergeLineByLine(baseLines, local, localLines, remote, remoteLines);
    if (merged !== null) return { merged, hasConflict: false };
    return byHunks(base, baseLines, local, localLines, remote, remoteLines) ?? conflict;
  }

  const localBlock = changedBlock(baseLines, localLines);
  const remoteBlock = changedBlock(baseLines, remoteLines);
  if (holdsBlock(baseLines, remoteLines, remoteBlock, localLines, localBlock)) {
    return { merged: remote, hasConflict: false };
  }
  if (holdsBlock(baseLines, localLines, localBlock, remoteLines, remoteBlock)) {
    return { merged: local, hasConflict: false };
  }
  if (localBlock.baseEnd <= remoteBlock.start) {
    return {
      merged: joinBlocks(base, baseLines, local, localLines, localBlock, remote, remoteLines, remoteBlock),
      hasConflict: false,
    };
  }
  if (remoteBlock.baseEnd <= localBlock.start) {
    return {
      merged: joinBlocks(base, baseLines, remote, remoteLines, remoteBlock, local, localLines, localBlock),
      hasConflict: false,
    };
  }
  return byHunks(base, baseLines, local, localLines, remote, remoteLines) ?? conflict;
}

function byHunks(
  base: string,
  baseLines: readonly string[],
  local: string,
  localLines: readonly string[],
  remote: string,
  remoteLines: readonly string[],
): MergeResult | null {
  const merged = mergeHunks(base, baseLines, local, localLines, remote, remoteLines);
  return merged === null ? null : { merged, hasConflict: false };
}

/**
 * The one region where a side differs from the base: base lines
 * [start, baseEnd) became the side's lines [start, end).
 */
interface Block {
  start: number;
  baseEnd: number;
  end: number;
}

function changedBlock(base: readonly string[], other: readonly string[]): Block {
  const baseCount = base.length;
  const otherCount = other.length;
  const shorter = baseCount < otherCount ? baseCount : otherCount;
  let start = 0;
  while (start < shorter && base[start] === other[start]) start++;
  const room = shorter - start;
  let suffix = 0;
  while (suffix < room && base[baseCount - 1 - suffix] === other[otherCount - 1 - suffix]) suffix++;
  return { start, baseEnd: baseCount - suffix, end: otherCount - suffix };
}

/**
 * Whether `holder` (with its block `hb` against the base) already contains
 * `side`'s changed block at the same place. The holder's block must span
 * the side's block in base lines, and must carry the side's new lines either
 * after as many lines as the base has before the side's block, or before as
 * many lines as the base has after it. Lines the side removed must not still
 * stand next to them. A pure deletion is never held this way: it adds
 * nothing that could be duplicated, and keeping the holder would risk
 * dropping it.
 */
function holdsBlock(
  base: readonly string[],
  holder: readonly string[],
  hb: Block,
  side: readonly string[],
  sb: Block,
): boolean {
  const added = sb.end - sb.start;
  if (added === 0 || hb.start > sb.start || hb.baseEnd < sb.baseEnd) return false;
  const removed = sb.baseEnd - sb.start;
  // Aligned from the front: the holder changed no line count before it.
  const front = sb.start;
  if (
    front + added <= hb.end &&
    sameLines(holder, front, side, sb.start, added) &&
    !(removed > 0 && front + added + removed <= holder.length && sameLines(holder, front + added, base, sb.start, removed))
  ) {
    return true;
  }
  // Aligned from the back: the holder changed no line count after it.
  const back = hb.end - (hb.baseEnd - sb.baseEnd) - added;
  return (
    back >= hb.start &&
    sameLines(holder, back, side, sb.start, added) &&
    !(removed > 0 && back >= removed && sameLines(holder, back - removed, base, sb.start, removed))
  );
}

function sameLines(a: readonly string[], aStart: number, b: readonly string[], bStart: number, count: number): boolean {
  for (let i = 0; i < count; i++) if (a[aStart + i] !== b[bStart + i]) return false;
  return true;
}

// The merged text is cut from the inputs in runs of whole lines rather than
// joined line by line: joining ten thousand lines costs more than the rest of
// the merge.

/** Equal line counts: each line from the side that changed it; null on a conflict. */
function mergeLineByLine(
  baseLines: readonly string[],
  local: string,
  localLines: readonly string[],
  remote: string,
  remoteLines: readonly string[],
): string | null {
  let merged = '';
  let any = false;
  // The current run takes lines [runLine, i) from one side, starting at
  // runStart in that side's text; localAt and remoteAt are where line i starts.
  let fromLocal = true;
  let runLine = 0;
  let runStart = 0;
  let localAt = 0;
  let remoteAt = 0;
  const count = baseLines.length;
  for (let i = 0; i < count; i++) {
    const l = localLines[i];
    const r = remoteLines[i];
    let takeLocal: boolean;
    if (l === r) takeLocal = fromLocal;
    else if (r === baseLines[i]) takeLocal = true;
    else if (l === baseLines[i]) takeLocal = false;
    else return null;
    if (takeLocal !== fromLocal) {
      if (i > runLine) {
        const piece = (fromLocal ? local : remote).slice(runStart, (fromLocal ? localAt : remoteAt) - 1);
        merged = any ? merged + '\n' + piece : piece;
        any = true;
      }
      fromLocal = takeLocal;
      runLine = i;
      runStart = takeLocal ? localAt : remoteAt;
    }
    localAt += l.length + 1;
    remoteAt += r.length + 1;
  }
  const piece = (fromLocal ? local : remote).slice(runStart);
  return any ? merged + '\n' + piece : piece;
}

/** Where line `index` starts in `text`; one past the end for `lines.length`. */
function lineStart(text: string, lines: readonly string[], index: number): number {
  let at = 0;
  if (index <= lines.length >> 1) {
    for (let i = 0; i < index; i++) at += lines[i].length + 1;
    return at;
  }
  for (let i = index; i < lines.length; i++) at += lines[i].length + 1;
  return text.length + 1 - at;
}

/** Base lines with `first`'s block and then `second`'s block put in. */
function joinBlocks(
  base: string,
  baseLines: readonly string[],
  first: string,
  firstLines: readonly string[],
  fb: Block,
  second: string,
  secondLines: readonly string[],
  sb: Block,
): string {
  let merged = '';
  let any = false;
  const add = (text: string, lines: readonly string[], from: number, to: number): void => {
    if (to <= from) return;
    const piece = text.slice(lineStart(text, lines, from), lineStart(text, lines, to) - 1);
    merged = any ? merged + '\n' + piece : piece;
    any = true;
  };
  add(base, baseLines, 0, fb.start);
  add(first, firstLines, fb.start, fb.end);
  add(base, baseLines, fb.baseEnd, sb.start);
  add(second, secondLines, sb.start, sb.end);
  add(base, baseLines, sb.baseEnd, baseLines.length);
  return merged;
}
