// The character data behind folder file names, read from the very table the
// native mirror is built with, so the page and the desktop name a note's
// file alike whatever Unicode version the browser ships.
import tableText from '../../native/mirror/unicode_table.txt?raw';

interface Range {
  first: number;
  last: number;
}
interface LowerRun extends Range {
  step: number;
  delta: number;
}

/** Character classes and the simple lower-case mapping of one table. */
export interface UnicodeTable {
  /** Letters, numbers and marks (general categories L, N and M). */
  isWordChar(codePoint: number): boolean;
  /** The simple (one-to-one, locale-free) lower-case mapping. */
  simpleLower(codePoint: number): number;
}

// The run containing c in ranges sorted by `first`, else null.
function find<T extends Range>(ranges: T[], c: number): T | null {
  let lo = 0;
  let hi = ranges.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const r = ranges[mid];
    if (c < r.first) hi = mid - 1;
    else if (c > r.last) lo = mid + 1;
    else return r;
  }
  return null;
}

/**
 * Parses the table's text: "w FIRST LAST" word ranges, "s FIRST LAST" white
 * space, "l FIRST LAST STEP DELTA" lower-case runs (code points in hex, step
 * and delta in decimal); "#" starts a comment line.
 */
export function parseUnicodeTable(text: string): UnicodeTable {
  const words: Range[] = [];
  const lower: LowerRun[] = [];
  for (const line of text.split('\n')) {
    const [tag, first, last, step, delta] = line.trim().split(/\s+/);
    if (tag === 'w') words.push({ first: parseInt(first, 16), last: parseInt(last, 16) });
    else if (tag === 'l') {
      lower.push({ first: parseInt(first, 16), last: parseInt(last, 16), step: Number(step) || 1, delta: Number(delta) });
    }
  }
  words.sort((a, b) => a.first - b.first);
  lower.sort((a, b) => a.first - b.first);
  return {
    isWordChar: (c) => find(words, c) !== null,
    simpleLower: (c) => {
      const run = find(lower, c);
      return run && (c - run.first) % run.step === 0 ? c + run.delta : c;
    },
  };
}

let shared: UnicodeTable | null = null;

/** The mirror's table, parsed on first use. */
export function mirrorUnicodeTable(): UnicodeTable {
  shared ??= parseUnicodeTable(tableText);
  return shared;
}
