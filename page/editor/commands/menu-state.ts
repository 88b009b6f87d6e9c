// The state of the two pop-up menus the editor drives (slash commands and
// wiki links). The page shell draws them from the editor's snapshots.

/** A rectangle relative to the editor's host element. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where a menu goes before any caret has been drawn. */
export const INITIAL_ANCHOR_RECT: Readonly<Rect> = Object.freeze({ x: 0, y: 0, width: 2, height: 22 });

/**
 * Invariant: a closed menu has an empty query, no items and index 0; an open
 * one has at least one item and `selectedIndex` names one of them.
 */
export interface MenuState<Item> {
  open: boolean;
  query: string;
  /** Where the "/" or the "[[" stands. */
  triggerLine: number;
  triggerCol: number;
  items: Item[];
  selectedIndex: number;
  anchorRect: Rect;
}

export function closedMenu<Item>(): MenuState<Item> {
  return { open: false, query: '', triggerLine: 0, triggerCol: 0, items: [], selectedIndex: 0, anchorRect: { ...INITIAL_ANCHOR_RECT } };
}

export function copyMenu<Item>(menu: MenuState<Item>): MenuState<Item> {
  return { ...menu, items: menu.items.slice(), anchorRect: { ...menu.anchorRect } };
}

/** The menu closed; trigger and anchor stay as they were. */
export function closeMenu<Item>(menu: MenuState<Item>): MenuState<Item> {
  return { ...menu, open: false, query: '', items: [], selectedIndex: 0 };
}

/**
 * The menu open on `items` (at least one) for `query` typed after the
 * trigger at `triggerLine`, `triggerCol`; the chosen index stays where it
 * still names an item.
 */
export function openMenu<Item>(
  current: MenuState<Item>,
  query: string,
  triggerLine: number,
  triggerCol: number,
  items: Item[],
  anchorRect: Rect,
): MenuState<Item> {
  const selectedIndex = Math.min(current.selectedIndex, items.length - 1);
  return { open: true, query, triggerLine, triggerCol, items, selectedIndex, anchorRect: { ...anchorRect } };
}

export function sameRect(r: Rect, s: Rect): boolean {
  return r.x === s.x && r.y === s.y && r.width === s.width && r.height === s.height;
}

/** Whether two menus would draw alike (items compared by identity). */
export function sameMenu<Item>(a: MenuState<Item>, b: MenuState<Item>): boolean {
  if (a.open !== b.open || a.query !== b.query || a.selectedIndex !== b.selectedIndex) return false;
  if (a.triggerLine !== b.triggerLine || a.triggerCol !== b.triggerCol) return false;
  if (a.items.length !== b.items.length || a.items.some((item, i) => item !== b.items[i])) return false;
  return sameRect(a.anchorRect, b.anchorRect);
}

/** The index after moving by `step` through `count` items, wrapping around. */
export function movedIndex(index: number, step: number, count: number): number {
  if (count <= 0) return 0;
  return (((index + step) % count) + count) % count;
}

const SPACE = /\s/;

/**
 * The slash query that ends at the caret: a "/" at the line's start or after
 * white space, followed by up to 20 characters that are neither white space
 * nor "/" (the pattern "(?:^|\s)(\/[^\s/]{0,20})$"). `beforeCaret` is the
 * caret line's text before the caret; only its last 21 characters are read,
 * so typing in a long line stays cheap.
 */
export function slashQueryAt(beforeCaret: string): { query: string; col: number } | null {
  const end = beforeCaret.length;
  for (let i = end - 1; i >= 0 && i >= end - 21; i--) {
    const ch = beforeCaret[i];
    if (ch === '/') {
      if (i > 0 && !SPACE.test(beforeCaret[i - 1])) return null;
      return { query: beforeCaret.slice(i + 1), col: i };
    }
    if (SPACE.test(ch)) return null;
  }
  return null;
}

/** A note a wiki link may point to. */
export interface LinkCandidate {
  id: string;
  title: string;
}

/** The id of the wiki menu's item that links to a note not yet created. */
export const CREATE_LINK_ID = '__create__';

/**
 * The open "[[" before the caret: its column and the typed text after it,
 * trimmed. None when that text holds "]" or "[".
 */
export function wikiQueryAt(beforeCaret: string): { query: string; col: number } | null {
  const col = beforeCaret.lastIndexOf('[[');
  if (col < 0) return null;
  const typed = beforeCaret.slice(col + 2);
  if (typed.includes(']') || typed.includes('[')) return null;
  return { query: typed.trim(), col };
}

/**
 * The first 8 candidates whose title contains the query (ignoring case) or
 * whose id equals it, plus a creation item when the query is not empty and
 * no kept title equals it.
 */
export function wikiItems(query: string, candidates: readonly LinkCandidate[]): LinkCandidate[] {
  const q = query.toLowerCase();
  const kept: LinkCandidate[] = [];
  for (const c of candidates) {
    if (kept.length >= 8) break;
    if (q === '' || c.title.toLowerCase().includes(q) || c.id === query) kept.push({ id: c.id, title: c.title });
  }
  if (query !== '' && !kept.some((c) => c.title.toLowerCase() === q)) kept.push({ id: CREATE_LINK_ID, title: query });
  return kept;
}
