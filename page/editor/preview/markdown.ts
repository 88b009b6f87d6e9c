// The preview's Markdown renderer: raw HTML shown as text, bare web addresses
// linked, single line breaks kept, plus the note's own inline syntax.

import MarkdownIt, { type MarkdownIt as Markdown, type Token } from 'markdown-it';
import { wikiHighlightPlugin } from './wiki-highlight-rule';

type LinkMatch = { schema: string; text: string };

/**
 * Fuzzy links without a scheme are linked only when they start with "www.":
 * with every fuzzy match linked, file names such as "readme.md" (".md" is a
 * country domain) would turn into links in the middle of a note.
 */
function keepWebAddresses<T extends LinkMatch>(matches: T[] | null): T[] {
  return (matches ?? []).filter((m) => m.schema !== '' || /^www\./i.test(m.text));
}

export type { Markdown };

export function createMarkdown(): Markdown {
  const md = new MarkdownIt({ html: false, linkify: true, breaks: true });
  md.linkify.set({ fuzzyLink: true });
  const match = md.linkify.match.bind(md.linkify);
  md.linkify.match = (text: string) => keepWebAddresses(match(text));
  md.linkify.test = (text: string) => keepWebAddresses(match(text)).length > 0;
  md.use(wikiHighlightPlugin);
  return md;
}

const TASK_BOX = /^\[([ xX])\]\s+/;

/**
 * Marks block tokens with the note line they start on (`firstLine` is where
 * this piece of the note starts) and turns a list item's leading "[ ]" or
 * "[x]" into the item's "data-task" mark, removing the box from its text.
 */
export function markTokens(tokens: Token[], firstLine: number): void {
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.block && token.nesting >= 0 && token.map && !token.hidden && token.type !== 'inline') {
      token.attrSet('data-source-line', String(token.map[0] + firstLine));
    }
    if (token.type !== 'list_item_open') continue;
    const inline = tokens[i + 2];
    const first = inline?.type === 'inline' ? inline.children?.[0] : undefined;
    if (!first || first.type !== 'text') continue;
    const box = TASK_BOX.exec(first.content);
    if (!box) continue;
    token.attrSet('data-task', box[1] === ' ' ? 'false' : 'true');
    first.content = first.content.slice(box[0].length);
  }
}
