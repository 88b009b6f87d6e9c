// A collaborator's operation turned into the narrow replacements it makes,
// so that the editor changes (and the line model reclassifies) only the
// lines the operation touches, not the whole note.

import type { TextOperation } from '../../sync/operation';
import type { Position } from './position';
import type { Replacement } from './position-map';

/**
 * The replacements `op` makes on the text held in `lines`, in ascending
 * order, not overlapping, in the coordinates of that text. As with
 * `applyOperation`, retains and deletes past the end use what there is.
 * Replacements that would put back exactly the text they remove are left
 * out, so an operation that changes nothing yields none.
 */
export function operationToReplacements(lines: readonly string[], op: TextOperation): Replacement[] {
  const out: Replacement[] = [];
  const last = lines.length - 1;
  let line = 0;
  let col = 0;
  let atEnd = false;
  // Moves the cursor n code units on (line breaks count one), stopping at the end.
  const advance = (n: number): void => {
    let rest = n;
    while (rest > 0) {
      const room = lines[line].length - col;
      if (rest <= room) {
        col += rest;
        return;
      }
      if (line === last) {
        col = lines[line].length;
        atEnd = true;
        return;
      }
      rest -= room + 1;
      line++;
      col = 0;
    }
  };
  const here = (): Position => ({ line, col });
  const add = (from: Position, to: Position, text: string): void => {
    const prev = out[out.length - 1];
    if (prev && prev.to.line === from.line && prev.to.col === from.col) {
      prev.to = to;
      prev.text += text;
    } else {
      out.push({ from, to, text });
    }
  };
  for (const c of op) {
    if (typeof c === 'number') {
      if (c > 0 && !atEnd) advance(c);
    } else if (typeof c === 'string') {
      if (c.length > 0) add(here(), here(), c);
    } else if (c.d > 0 && !atEnd) {
      const from = here();
      advance(c.d);
      add(from, here(), '');
    }
  }
  return out.filter((r) => !putsBackSameText(lines, r));
}

function putsBackSameText(lines: readonly string[], r: Replacement): boolean {
  const removedLength = rangeLength(lines, r.from, r.to);
  if (removedLength !== r.text.length) return false;
  if (removedLength === 0) return true;
  return rangeText(lines, r.from, r.to) === r.text;
}

function rangeLength(lines: readonly string[], from: Position, to: Position): number {
  if (from.line === to.line) return to.col - from.col;
  let n = lines[from.line].length - from.col + 1;
  for (let i = from.line + 1; i < to.line; i++) n += lines[i].length + 1;
  return n + to.col;
}

function rangeText(lines: readonly string[], from: Position, to: Position): string {
  if (from.line === to.line) return lines[from.line].slice(from.col, to.col);
  const parts = [lines[from.line].slice(from.col)];
  for (let i = from.line + 1; i < to.line; i++) parts.push(lines[i]);
  parts.push(lines[to.line].slice(0, to.col));
  return parts.join('\n');
}
