// Markdown that the editor writes around a selection: emphasis markers,
// links, and a pasted web address over selected text. Each function returns
// the replacement text for the ordered selection and where the caret or the
// selection goes afterwards.

import type { Position, Selection } from '../model/position';
import { replacementEnd } from '../model/position-map';

/** The replacement of the selected range and the selection after it. */
export interface MarkupChange {
  text: string;
  selection: Selection;
}

/** Where the end of `text` lands when it is inserted at `from`. */
export function endOfInserted(from: Position, text: string): Position {
  return replacementEnd({ from, to: from, text });
}

function caretAt(p: Position): Selection {
  return { anchor: { ...p }, head: { ...p } };
}

/** The characters that wrap a selection when typed over it, with their partners. */
export const WRAP_PARTNERS: Readonly<Record<string, string>> = {
  '*': '*',
  _: '_',
  '`': '`',
  '~': '~',
  '=': '=',
  '[': ']',
  '(': ')',
  '"': '"',
};

/**
 * A wrapping character typed over a selection: the selection is put between
 * the character and its partner and stays selected, one column further
 * right (its end moves only when it lies on one line). `selection` keeps the
 * direction of the old one.
 */
export function wrapSelection(sel: Selection, from: Position, to: Position, selected: string, ch: string): MarkupChange {
  const partner = WRAP_PARTNERS[ch];
  const start = { line: from.line, col: from.col + 1 };
  const end = from.line === to.line ? { line: to.line, col: to.col + 1 } : { ...to };
  const forward = sel.anchor.line < sel.head.line || (sel.anchor.line === sel.head.line && sel.anchor.col <= sel.head.col);
  return {
    text: ch + selected + partner,
    selection: forward ? { anchor: start, head: end } : { anchor: end, head: start },
  };
}

/**
 * Toggling a marker: twice around a collapsed caret (caret between), removed
 * from a selection that begins and ends with it, otherwise put around the
 * selection; the caret ends after the result.
 */
export function toggleMarker(from: Position, selected: string, marker: string): MarkupChange {
  if (selected === '') {
    return { text: marker + marker, selection: caretAt({ line: from.line, col: from.col + marker.length }) };
  }
  let text: string;
  if (selected.length >= 2 * marker.length && selected.startsWith(marker) && selected.endsWith(marker)) {
    text = selected.slice(marker.length, selected.length - marker.length);
  } else {
    text = marker + selected + marker;
  }
  return { text, selection: caretAt(endOfInserted(from, text)) };
}

const WEB_ADDRESS = /^https?:\/\/\S+$/i;

/** Whether the text, trimmed, is a web address. */
export function isWebAddress(text: string): boolean {
  return WEB_ADDRESS.test(text.trim());
}

/**
 * A Markdown link: "[](url)" at a caret (caret inside the brackets); over a
 * selected web address "[](address)" (caret inside the brackets); over other
 * text "[text](url)" with the caret at the start of "url".
 */
export function linkMarkup(from: Position, selected: string): MarkupChange {
  if (selected === '') return { text: '[](url)', selection: caretAt({ line: from.line, col: from.col + 1 }) };
  if (isWebAddress(selected)) {
    return { text: `[](${selected.trim()})`, selection: caretAt({ line: from.line, col: from.col + 1 }) };
  }
  const head = `[${selected}](`;
  return { text: `${head}url)`, selection: caretAt(endOfInserted(from, head)) };
}

/**
 * What a paste writes over the selection: a web address pasted over a
 * one-line selection becomes a link labelled by the selection; anything
 * else replaces the selection as it is. `pasted` has LF line endings.
 */
export function pasteText(selected: string, pasted: string): string {
  if (selected !== '' && !selected.includes('\n') && isWebAddress(pasted)) return `[${selected}](${pasted.trim()})`;
  return pasted;
}
