// File names of new notes in a picked folder: the same words the native
// mirror makes of a title, cut to a length every file system accepts.
import { mirrorUnicodeTable } from './unicode-table';

/** Longest file name stem, in code points. */
export const FILE_NAME_MAX_CHARS = 60;

const UNDERSCORE = 0x5f;

/**
 * The file name of a note titled `title`: the title lower-cased (simple
 * mapping), every run of characters other than letters, numbers, marks and
 * "_" replaced by one "-" with one "-" dropped at each end, "untitled" when
 * nothing is left, the first 60 code points of that, and ".md". Never
 * contains "/" or "\" and never begins with "." or "-".
 */
export function folderFileName(title: string): string {
  const table = mirrorUnicodeTable();
  const chars: string[] = [];
  let separated = false;
  for (const ch of title.trim()) {
    const c = table.simpleLower(ch.codePointAt(0) ?? 0);
    if (c === UNDERSCORE || table.isWordChar(c)) {
      if (separated && chars.length > 0) chars.push('-');
      separated = false;
      chars.push(String.fromCodePoint(c));
    } else {
      separated = true;
    }
  }
  // Separators at either end were never emitted, which is dropping one "-"
  // from each end of the run-replaced text.
  const stem = chars.length > 0 ? chars.slice(0, FILE_NAME_MAX_CHARS).join('') : 'untitled';
  return `${stem}.md`;
}
