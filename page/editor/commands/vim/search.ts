// The search of "/", "n" and "N": a plain substring, case-sensitive only
// when the query holds a capital letter, wrapping around the text so that
// the cursor's own line is searched again at the end.

import type { Position } from '../../model/position';
import type { VimText } from './vim-text';

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * The first occurrence of `query` after `from` (forward) or before it
 * (backward), or null. An empty query matches nothing.
 */
export function searchText(text: VimText, from: Position, query: string, forward: boolean): Position | null {
  if (query === '') return null;
  // Without the "u" flag case folding maps one code unit to one, so a
  // match's index is a column of the line as it is.
  const pattern = new RegExp(escapeRegExp(query), /[A-Z]/.test(query) ? 'g' : 'gi');
  const lines = text.lineCount;
  for (let visit = 0; visit <= lines; visit++) {
    const line = (((forward ? from.line + visit : from.line - visit) % lines) + lines) % lines;
    const t = text.getLine(line);
    if (forward) {
      pattern.lastIndex = visit === 0 ? from.col + 1 : 0;
      if (pattern.lastIndex > t.length) continue;
      const m = pattern.exec(t);
      if (m) return { line, col: m.index };
    } else {
      const limit = visit === 0 ? from.col - 1 : t.length;
      if (limit < 0) continue;
      let found = -1;
      pattern.lastIndex = 0;
      for (let m = pattern.exec(t); m && m.index <= limit; m = pattern.exec(t)) {
        found = m.index;
        pattern.lastIndex = m.index + 1;
      }
      if (found >= 0) return { line, col: found };
    }
  }
  return null;
}
