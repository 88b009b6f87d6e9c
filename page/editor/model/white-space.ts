// White space as Unicode classes it (the White_Space property), which is
// neither JavaScript's \s (it counts U+FEFF and misses U+0085) nor trim().
// Every white-space character is a single UTF-16 code unit.

const WHITE_SPACE = /\p{White_Space}/u;

/** Whether the code unit is white space. */
export function isWhiteSpaceCode(unit: number): boolean {
  if (unit === 0x20 || (unit >= 0x09 && unit <= 0x0d)) return true;
  if (unit < 0x85) return false;
  return WHITE_SPACE.test(String.fromCharCode(unit));
}

/** `text` without white space at either end. */
export function trimWhiteSpace(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && isWhiteSpaceCode(text.charCodeAt(start))) start++;
  while (end > start && isWhiteSpaceCode(text.charCodeAt(end - 1))) end--;
  return start === 0 && end === text.length ? text : text.slice(start, end);
}
