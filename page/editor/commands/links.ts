// Opening links from the note: the link under the caret, and the address a
// Markdown link opens.

import type { InlineToken, LinkToken, WikiLinkToken } from '../model/inline-tokenizer';

/**
 * The innermost link or wiki-link token whose columns contain `col` (both
 * ends inclusive), searching inside emphasis.
 */
export function linkTokenAt(tokens: readonly InlineToken[], col: number): LinkToken | WikiLinkToken | null {
  for (const token of tokens) {
    if (col < token.startCol || col > token.endCol) continue;
    if (token.type === 'link' || token.type === 'wikilink') return token;
    if ('children' in token) {
      const inner = linkTokenAt(token.children, col);
      if (inner) return inner;
    }
  }
  return null;
}

/** Addresses that open as they are written; anything else is taken as a web host. */
const OPENS_AS_WRITTEN = /^(?:https?:\/\/|mailto:)/i;

/**
 * The address a Markdown link opens: web and mail addresses as written,
 * anything else as a web address ("example.com" opens "https://example.com").
 * Other schemes are never opened as such, so a link in a synced or mirrored
 * note cannot run script ("javascript:...") in the page.
 */
export function linkAddress(href: string): string {
  const address = href.trim();
  return OPENS_AS_WRITTEN.test(address) ? address : `https://${address}`;
}
