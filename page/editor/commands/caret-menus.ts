// The two pop-up menus that typing at the caret opens: the slash menu of
// commands after a "/", and the wiki-link menu of notes after a "[[". Both
// are read from the text before the caret; the page shell draws them from
// the editor's snapshots, at the caret rectangle last drawn.
//
// Invariant: at most one menu is open, the wiki-link menu winning when both
// could open; every change of either is reported once through `changed`.

import type { LineText } from '../model/long-text';
import type { Position, Selection } from '../model/position';
import { isCollapsed } from '../model/position';
import type { EditorCommand } from './commands';
import {
  closedMenu,
  closeMenu,
  INITIAL_ANCHOR_RECT,
  movedIndex,
  openMenu,
  sameMenu,
  sameRect,
  slashQueryAt,
  wikiItems,
  wikiQueryAt,
} from './menu-state';
import type { LinkCandidate, MenuState, Rect } from './menu-state';

/** What the menus read from the editor. */
export interface CaretMenusHost {
  /** The caret when a menu may open at it (insert mode, collapsed selection), else null. */
  caret(): Position | null;
  lineText(line: number): LineText;
  searchSlash(query: string): EditorCommand[];
  /** The notes a wiki link may point to; without it the wiki-link menu never opens. */
  readonly linkCandidates: (() => readonly LinkCandidate[]) | undefined;
  /** A menu opened, closed, moved or changed its items or choice. */
  changed(): void;
}

/**
 * How far before the caret a trigger is looked for. A "[[" further back
 * opens no menu: no one types a link's name that long, and reading the
 * whole line before the caret would cost a long line's length per key.
 */
export const TRIGGER_LOOKBACK = 1_000;

/** One menu's state, replaced whole on every change. */
export class MenuSlot<Item> {
  state: MenuState<Item> = closedMenu();

  constructor(private readonly changed: () => void) {}

  set(next: MenuState<Item>): void {
    if (sameMenu(this.state, next)) return;
    this.state = next;
    this.changed();
  }

  close(): void {
    if (this.state.open) this.set(closeMenu(this.state));
  }

  /** Moves the choice by `step` items, wrapping around. */
  move(step: number): void {
    const m = this.state;
    this.set({ ...m, selectedIndex: movedIndex(m.selectedIndex, step, m.items.length) });
  }

  /** Places an open menu at `rect`; true when that moved it. */
  anchorAt(rect: Rect): boolean {
    if (!this.state.open || sameRect(this.state.anchorRect, rect)) return false;
    this.state = { ...this.state, anchorRect: { ...rect } };
    return true;
  }
}

export class CaretMenus {
  readonly slash: MenuSlot<EditorCommand>;
  readonly wiki: MenuSlot<LinkCandidate>;
  private anchor: Rect = { ...INITIAL_ANCHOR_RECT };

  constructor(private readonly host: CaretMenusHost) {
    this.slash = new MenuSlot(() => host.changed());
    this.wiki = new MenuSlot(() => host.changed());
  }

  get anyOpen(): boolean {
    return this.slash.state.open || this.wiki.state.open;
  }

  /** Reads both menus again from the text before the caret. */
  refresh(): void {
    const candidates = this.host.linkCandidates;
    this.wiki.set(
      this.read(this.wiki.state, candidates !== undefined, (before) => {
        const found = wikiQueryAt(before);
        return found && candidates ? { ...found, items: wikiItems(found.query, candidates()) } : null;
      }),
    );
    this.slash.set(
      this.read(this.slash.state, !this.wiki.state.open, (before) => {
        const found = slashQueryAt(before);
        return found && { ...found, items: this.host.searchSlash(found.query) };
      }),
    );
  }

  /** After a change from elsewhere an open menu is read again (and may close); closed ones stay closed. */
  refreshOpen(): void {
    if (this.anyOpen) this.refresh();
  }

  closeAll(): void {
    this.slash.close();
    this.wiki.close();
  }

  /** The caret was drawn at `rect`: menus opening later start there, open ones move there. */
  anchorAt(rect: Rect): void {
    this.anchor = { ...rect };
    const slashMoved = this.slash.anchorAt(rect);
    const wikiMoved = this.wiki.anchorAt(rect);
    if (slashMoved || wikiMoved) this.host.changed();
  }

  /**
   * The menu as the caret's line reads now: open when `allowed`, the caret
   * may hold a menu and `find` finds a trigger with items in the text before
   * the caret; closed otherwise.
   */
  private read<Item>(
    current: MenuState<Item>,
    allowed: boolean,
    find: (beforeCaret: string) => { query: string; col: number; items: Item[] } | null,
  ): MenuState<Item> {
    const caret = allowed ? this.host.caret() : null;
    if (!caret) return closeMenu(current);
    const start = Math.max(0, caret.col - TRIGGER_LOOKBACK);
    const found = find(this.host.lineText(caret.line).slice(start, caret.col));
    if (!found || found.items.length === 0) return closeMenu(current);
    return openMenu(current, found.query, caret.line, start + found.col, found.items, this.anchor);
  }
}

/**
 * The span from a menu's trigger to the caret, when the trigger still stands
 * there; null when the text changed under the menu.
 */
export function typedTrigger(
  menu: MenuState<unknown>,
  trigger: string,
  selection: Selection,
  lines: readonly string[],
): { from: Position; to: Position } | null {
  const head = selection.head;
  if (!isCollapsed(selection) || head.line !== menu.triggerLine || head.line >= lines.length) return null;
  const line = lines[head.line];
  if (!line.startsWith(trigger, menu.triggerCol) || menu.triggerCol + trigger.length > head.col) return null;
  return { from: { line: head.line, col: menu.triggerCol }, to: { ...head } };
}
