// The text a wiki-link pick inserts. A link names its note by title, which
// the page resolves case-insensitively; a title that the link syntax cannot
// hold ("|" starts the alias, "]]" ends the link, "[" is not allowed inside)
// or that another note answers to as well would lead elsewhere or nowhere, so such a
// note is named by its id, with its title as the text shown.

import type { LinkCandidate } from './menu-state';
import { CREATE_LINK_ID } from './menu-state';

const NOT_IN_TARGET = /[[\]|]/;

/** "[[Title]]", or "[[id|Title]]" when the title alone would not lead to `item`. */
export function wikiLinkMarkup(item: LinkCandidate, candidates: readonly LinkCandidate[]): string {
  const title = item.title.trim();
  if (item.id === CREATE_LINK_ID) return `[[${item.title}]]`;
  // The page also takes "x.md" to mean the note "x".
  const lower = title.toLowerCase();
  const bare = lower.endsWith('.md') ? lower.slice(0, -3) : lower;
  const shared = candidates.some((c) => {
    const other = c.title.trim().toLowerCase();
    return c.id !== item.id && (other === lower || other === bare);
  });
  if (title !== '' && !NOT_IN_TARGET.test(title) && !shared) return `[[${title}]]`;
  const shown = title.replace(/[[\]]/g, '').trim();
  return shown === '' ? `[[${item.id}]]` : `[[${item.id}|${shown}]]`;
}
