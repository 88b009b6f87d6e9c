// Line-based three-way merge of a note's local and remote texts against
// their last common version. Pure and free of imports, like operation.ts, so
// the sync server can share it.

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
 * a conflict, which returns the remote text; the caller keeps the local one.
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
    const merged = new Array<string>(count);
    for (let i = 0; i < count; i++) {
      const l = localLines[i];
      const r = remoteLines[i];
      const b = baseLines[i];
      if (l === r || r === b) merged[i] = l;
      else if (l === b) merged[i] = r;
      else return conflict;
    }
    return { merged: merged.join('\n'), hasConflict: false };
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
    return { merged: joinBlocks(baseLines, localLines, localBlock, remoteLines, remoteBlock), hasConflict: false };
  }
  if (remoteBlock.baseEnd <= localBlock.start) {
    return { merged: joinBlocks(baseLines, remoteLines, remoteBlock, localLines, localBlock), hasConflict: false };
  }
  return conflict;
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

/** Base lines with `first`'s block and then `second`'s block put in. */
function joinBlocks(
  base: readonly string[],
  first: readonly string[],
  fb: Block,
  second: readonly string[],
  sb: Block,
): string {
  const out: string[] = [];
  for (let i = 0; i < fb.start; i++) out.push(base[i]);
  for (let i = fb.start; i < fb.end; i++) out.push(first[i]);
  for (let i = fb.baseEnd; i < sb.start; i++) out.push(base[i]);
  for (let i = sb.start; i < sb.end; i++) out.push(second[i]);
  for (let i = sb.baseEnd; i < base.length; i++) out.push(base[i]);
  return out.join('\n');
}
