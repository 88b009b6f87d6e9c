// Titles, previews and tags derived from a note's Markdown text. Every store
// and view computes them with these functions, so a title is the same
// whether it was computed for the vault, the sync server or the notes list.

/** Longest title, in UTF-16 code units. */
export const TITLE_MAX_UNITS = 120;
/** Longest preview, in code points. */
export const PREVIEW_MAX_CHARS = 140;
/** Longest tag name, in UTF-16 code units. */
export const TAG_MAX_UNITS = 64;

const UNTITLED = 'Untitled';
const HEADING_MARK = /^#{1,6}\s+/;

/**
 * The note's title: its first non-blank line, trimmed, without a heading
 * mark, cut to 120 code units. Never empty; "Untitled" for a blank note.
 */
export function noteTitle(text: string): string {
  for (const line of text.split(/\r?\n/)) {
    const trimmed = line.trim();
    if (trimmed === '') continue;
    const rest = trimmed.replace(HEADING_MARK, '');
    return cutUnits(rest, TITLE_MAX_UNITS);
  }
  return UNTITLED;
}

// Cuts to at most `max` code units without leaving half a surrogate pair at
// the end: a lone surrogate would travel to the vault and the sync server as
// text that is not valid Unicode.
function cutUnits(text: string, max: number): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  const end = last >= 0xd800 && last <= 0xdbff ? max - 1 : max;
  return text.slice(0, end);
}

const PREVIEW_RULES: ReadonlyArray<readonly [RegExp, string]> = [
  [HEADING_MARK, ''],
  [/^>\s*/, ''],
  [/^[-*+]\s+(?:\[[ xX]\]\s*)?/, ''],
  [/^\d+\.\s+/, ''],
  [/!\[([^\]]*)\]\([^)]*\)/g, '$1'],
  [/\[([^\]]+)\]\([^)]*\)/g, '$1'],
];
const WIKI_LINK = /\[\[([^\]|]+)(?:\|([^\]]*))?\]\]/g;
const EMPHASIS = /\*\*|__|~~|==|[`*_]/g;

/** Plain text of one line after the title, as the notes list shows it. */
function previewLine(line: string): string {
  let text = line;
  for (const [pattern, replacement] of PREVIEW_RULES) text = text.replace(pattern, replacement);
  text = text.replace(WIKI_LINK, (_m, target: string, label: string | undefined) =>
    label ? label : target,
  );
  return text.replace(EMPHASIS, '').replace(/\s+/g, ' ').trim();
}

/**
 * The one-line preview: the lines after the title without Markdown marks,
 * joined by single spaces, at most 140 code points, never ending in white
 * space. Empty for a note of one line.
 */
export function notePreview(text: string): string {
  let preview = '';
  let chars = 0;
  let seenTitle = false;
  for (const raw of text.split(/[\r\n]/)) {
    const line = raw.trim();
    if (line === '') continue;
    if (!seenTitle) {
      seenTitle = true;
      continue;
    }
    const plain = previewLine(line);
    if (plain === '') continue;
    for (const ch of preview === '' ? plain : ' ' + plain) {
      preview += ch;
      chars += 1;
      if (chars >= PREVIEW_MAX_CHARS) return preview.trimEnd();
    }
  }
  return preview;
}

const FENCE = /^\s*(`{3,}|~{3,})(.*)$/s;
const TAG_HEADING_MARK = /^\s*#{1,6}\s+/;
const CODE_SPAN = /`[^`]*`/g;

/**
 * `line` with every image or link (what /!?\[[^\]]*\]\([^)]*\)/g finds) replaced
 * by one space, in linear time: that expression retries from every "[" and
 * takes quadratic time on a long run of "[" before a "](" without ")".
 * Every "[" before the first "]" after it shares that "]", so when one of
 * them fails they all fail, and the search goes on after the "]"; and a "]("
 * with no ")" after it means no later one has any.
 */
export function withoutLinks(line: string): string {
  let out = '';
  let kept = 0;
  let i = line.indexOf('[');
  while (i >= 0) {
    const close = line.indexOf(']', i + 1);
    if (close < 0) break;
    if (line.charCodeAt(close + 1) !== 0x28) {
      i = line.indexOf('[', close + 1);
      continue;
    }
    const end = line.indexOf(')', close + 2);
    // No ")" after this "](" is none after any later one either.
    if (end < 0) break;
    const start = i > kept && line.charCodeAt(i - 1) === 0x21 ? i - 1 : i;
    out += line.slice(kept, start) + ' ';
    kept = end + 1;
    i = line.indexOf('[', kept);
  }
  return kept === 0 ? line : out + line.slice(kept);
}
// A "#" at the start or after white space, then a name of letters, digits,
// "_" and "-" with optional "/" segments. The look-ahead refuses a name that
// runs on into more name characters; because every shorter prefix of a name
// is followed by a name character or "/", backtracking finds nothing either.
const TAG = /(?<=^|\s)#([\p{L}\p{Nd}_-]+(?:\/[\p{L}\p{Nd}_-]+)*)(?![\p{L}\p{Nd}_/-])/gu;
const LETTER = /\p{L}/u;
const COLOUR = /^(?:[0-9a-f]{6}|[0-9a-f]{8})$/i;

function isTagName(name: string): boolean {
  if (name.length > TAG_MAX_UNITS || !LETTER.test(name)) return false;
  return !(COLOUR.test(name) && /[0-9]/.test(name));
}

/**
 * The inline tags of a note ("#name", "#area/topic"), lower-cased, each once,
 * in order of first appearance. Fenced code, code spans, link and image texts
 * and colour codes such as "#ff0000" yield none.
 */
export function noteTags(text: string): string[] {
  const tags: string[] = [];
  const seen = new Set<string>();
  let fence: { char: string; length: number } | null = null;
  for (const raw of text.split(/\r?\n/)) {
    const fenceMatch = FENCE.exec(raw);
    if (fence) {
      if (
        fenceMatch &&
        fenceMatch[1][0] === fence.char &&
        fenceMatch[1].length >= fence.length &&
        fenceMatch[2].trim() === ''
      ) {
        fence = null;
      }
      continue;
    }
    if (fenceMatch) {
      fence = { char: fenceMatch[1][0], length: fenceMatch[1].length };
      continue;
    }
    const spans = raw.replace(TAG_HEADING_MARK, '').replace(CODE_SPAN, ' ');
    const line = withoutLinks(spans);
    for (const match of line.matchAll(TAG)) {
      const name = match[1];
      if (!isTagName(name)) continue;
      const tag = name.toLowerCase();
      if (seen.has(tag)) continue;
      seen.add(tag);
      tags.push(tag);
    }
  }
  return tags;
}
