// The note's own inline syntax inside rendered Markdown: [[wiki links]] and
// ==highlights==. Tokens carry their attributes through the token API, so the
// renderer escapes everything that came from the note; nothing here builds
// HTML text.

import type { MarkdownIt, StateInline } from 'markdown-it';

const OPEN_BRACKET = 0x5b;
const EQUALS = 0x3d;

/**
 * Where `closer` next occurs at or after a position, remembered per inline
 * block: a text full of unmatched "[[" would otherwise search to the end once
 * per opener. The first occurrence at or after `from` is also the first at or
 * after any later position up to it.
 */
interface CloserMemo {
  from: number;
  at: number;
}
const memos = new WeakMap<StateInline, Record<string, CloserMemo>>();

function findCloser(state: StateInline, closer: string, from: number): number {
  let byCloser = memos.get(state);
  if (!byCloser) memos.set(state, (byCloser = {}));
  const memo = byCloser[closer];
  if (memo && memo.from <= from && (memo.at < 0 || from <= memo.at)) return memo.at;
  const at = state.src.indexOf(closer, from);
  byCloser[closer] = { from, at };
  return at;
}

function wikiOrHighlight(state: StateInline, silent: boolean): boolean {
  const start = state.pos;
  if (start + 1 >= state.posMax) return false;
  const first = state.src.charCodeAt(start);
  if (first !== state.src.charCodeAt(start + 1)) return false;
  let wiki: boolean;
  if (first === OPEN_BRACKET) {
    // Inside a link's text the note's own link syntax is plain text.
    if (state.linkLevel > 0) return false;
    wiki = true;
  } else if (first === EQUALS) {
    wiki = false;
  } else {
    return false;
  }
  const end = findCloser(state, wiki ? ']]' : '==', start + 2);
  if (end < 0 || end + 2 > state.posMax) return false;
  const inner = state.src.slice(start + 2, end);
  if (inner.trim() === '' || /[\r\n]/.test(inner)) return false;

  if (!silent) {
    const tag = wiki ? 'button' : 'mark';
    const open = state.push('zelvaquip_open', tag, 1);
    let text = inner;
    if (wiki) {
      const [target, label] = inner.split('|', 3);
      open.attrSet('type', 'button');
      open.attrSet('data-wiki', target.trim());
      text = label !== undefined && label.trim() !== '' ? label.trim() : target;
    }
    state.push('text', '', 0).content = text;
    state.push('zelvaquip_close', tag, -1);
  }
  state.pos = end + 2;
  return true;
}

/** Adds the rule before the renderer's own links, so "[[a]]" is never a reference link. */
export function wikiHighlightPlugin(md: MarkdownIt): void {
  md.inline.ruler.before('link', 'zelvaquip', wikiOrHighlight);
}
