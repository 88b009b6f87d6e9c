// Titles, previews and tags derived from a note's Markdown text. Every store
// and view computes them with these functions, so a title is the same
// whether it was computed for the vault, the sync server or the notes list.

import { noteTagsOf } from '../editor/model/note-tags';

/** Longest title, in UTF-16 code units. */
export const TITLE_MAX_UNITS = 120;
/** Longest preview, in code points. */
export const PREVIEW_MAX_CHARS = 140;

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

/**
 * The inline tags of a note ("#name", "#area/topic"), lower-cased, each once,
 * in order of first appearance: the tags the editor draws, by its own rule.
 */
export function noteTags(text: string): string[] {
  return noteTagsOf(text);
}
