// The tags of a whole note, for the notes list: exactly the tag tokens the
// editor draws in its hybrid view, found by the same line model and inline
// tokenizer. So a tag the editor shows (in a quote, inside emphasis, in a
// table cell) filters the list, and text the editor does not show as a tag
// (code, link texts, "#" glued to what comes before) never does.

import type { InlineToken } from './inline-tokenizer';
import { LineModel } from './line-model';
import type { TableCell, TableModel } from './markdown-table';
import { TextBuffer } from './text-buffer';

function addTags(tokens: readonly InlineToken[], out: Set<string>): void {
  for (const token of tokens) {
    if (token.type === 'tag') out.add(token.tag);
    else if ('children' in token) addTags(token.children, out);
  }
}

/** The cells drawn for `line` of `table`: none for its delimiter row. */
function cellsOf(table: TableModel, line: number): readonly TableCell[] {
  if (line === table.startLine) return table.header;
  return table.rows[line - table.startLine - 2] ?? [];
}

/**
 * The note's tags, lower-cased, each once, in order of first appearance.
 * Fenced code, code spans, link texts, image lines and colour codes such as
 * "#ff0000" yield none.
 */
export function noteTagsOf(text: string): string[] {
  if (!text.includes('#')) return [];
  const model = new LineModel(new TextBuffer(text));
  const tags = new Set<string>();
  for (let line = 0; line < model.lineCount; line++) {
    const table = model.getTableAtLine(line);
    if (table) for (const cell of cellsOf(table, line)) addTags(cell.tokens, tags);
    else addTags(model.getLine(line).tokens, tags);
  }
  return [...tags];
}
