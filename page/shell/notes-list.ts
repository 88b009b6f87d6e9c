import { h, setText } from './dom';
import type { ListItem, RowItem } from './list-model';
import { splitHighlight } from './search';

/** What the list asks of the shell. */
export interface NotesListHandlers {
  open(id: string): void;
  actions(id: string, button: HTMLElement): void;
  /** ArrowUp on the first row. */
  leaveTop(): void;
  /** A long press on a row (touch or narrow layout). */
  longPress?(id: string, row: HTMLElement): void;
  useLongPress?(e: PointerEvent): boolean;
}

interface Row {
  el: HTMLLIElement;
  main: HTMLButtonElement;
  title: HTMLSpanElement;
  line: HTMLSpanElement;
  actions: HTMLButtonElement;
  // What the row shows now, so an unchanged row is not touched.
  shownTitle: string;
  shownLine: string | null;
  shownQuery: string;
  active: boolean;
}

const LONG_PRESS_MS = 420;
/** Rows drawn at first and added per step while scrolling; a large vault draws only what can be seen. */
const WINDOW = 200;
const MORE_MARGIN_PX = 600;
const LONG_PRESS_SLOP = 8;

/**
 * The notes list. Rows are keyed by note id and kept across renders: a render
 * updates changed rows in place and moves rows only where the order changed,
 * so a save in a large vault touches one or two rows, and the focused element
 * keeps its focus. Only a window of the first items is drawn; it grows as the
 * list is scrolled or walked with the keyboard.
 */
export class NotesList {
  readonly el: HTMLUListElement;
  private rows = new Map<string, Row>();
  private others = new Map<string, HTMLLIElement>();
  private suppressClick = false;
  private items: readonly ListItem[] = [];
  private activeId: string | null = null;
  private query = '';
  private limit = WINDOW;

  constructor(private readonly handlers: NotesListHandlers) {
    // The explicit role keeps the list a list for WebKit, which drops the
    // semantics of lists drawn without markers.
    this.el = h('ul', { class: 'zelvaquip-notes', role: 'list', 'aria-label': 'Notes' });
    this.el.addEventListener('keydown', (e) => this.onKey(e));
  }

  /** Shows items in order; `query` is the lower-cased search text to mark. */
  render(items: readonly ListItem[], activeId: string | null, query: string): void {
    this.items = items;
    this.activeId = activeId;
    this.query = query;
    this.draw();
  }

  /** Starts again from the first window (a new search). */
  resetWindow(): void {
    this.limit = WINDOW;
  }

  /** Draws the next window of rows; false when everything is drawn. */
  showMore(): boolean {
    if (this.limit >= this.items.length) return false;
    this.limit += WINDOW;
    this.draw();
    return true;
  }

  /** Grows the window when the scroller nears the end of the drawn rows. */
  followScroll(scroller: HTMLElement): void {
    scroller.addEventListener(
      'scroll',
      () => {
        if (scroller.scrollTop + scroller.clientHeight > scroller.scrollHeight - MORE_MARGIN_PX) this.showMore();
      },
      { passive: true },
    );
  }

  private draw(): void {
    const activeId = this.activeId;
    const query = this.query;
    const items = this.items.length > this.limit ? this.items.slice(0, this.limit) : this.items;
    const focused = document.activeElement instanceof HTMLElement && this.el.contains(document.activeElement) ? document.activeElement : null;
    const seenRows = new Set<string>();
    const seenOthers = new Set<string>();
    let cursor: ChildNode | null = this.el.firstChild;
    for (const item of items) {
      let node: HTMLLIElement;
      if (item.kind === 'row') {
        const row = this.rowFor(item);
        this.update(row, item, activeId, query);
        seenRows.add(item.id);
        node = row.el;
      } else {
        node = this.others.get(item.key) ?? h('li', { class: item.kind === 'heading' ? 'zelvaquip-notes-heading' : 'zelvaquip-notes-empty' });
        setText(node, item.text);
        this.others.set(item.key, node);
        seenOthers.add(item.key);
      }
      if (cursor === node) cursor = cursor.nextSibling;
      else this.el.insertBefore(node, cursor);
    }
    // Whatever stands after the last wanted node is no longer listed.
    while (cursor) {
      const next: ChildNode | null = cursor.nextSibling;
      cursor.remove();
      cursor = next;
    }
    for (const id of this.rows.keys()) if (!seenRows.has(id)) this.rows.delete(id);
    for (const k of this.others.keys()) if (!seenOthers.has(k)) this.others.delete(k);
    if (focused && focused !== document.activeElement && this.el.contains(focused)) focused.focus({ preventScroll: true });
  }

  /** The row's main button for a note, when listed. */
  rowButton(id: string): HTMLButtonElement | null {
    return this.rows.get(id)?.main ?? null;
  }

  /** Focuses the first row; false when there is none. */
  focusFirst(): boolean {
    const first = this.el.querySelector<HTMLButtonElement>('.zelvaquip-row-main');
    first?.focus();
    return first != null;
  }

  /** The first listed note, in shown order. */
  firstId(): string | null {
    const first = this.el.querySelector<HTMLElement>('.zelvaquip-row');
    return first?.dataset.id ?? null;
  }

  private rowFor(item: RowItem): Row {
    const have = this.rows.get(item.id);
    if (have) return have;
    const id = item.id;
    const title = h('span', { class: 'zelvaquip-row-title' });
    const line = h('span', { class: 'zelvaquip-row-line' });
    const main = h('button', { class: 'zelvaquip-row-main', type: 'button' }, title, line);
    const actions = h('button', { class: 'zelvaquip-row-actions', type: 'button', 'aria-haspopup': 'menu', 'aria-expanded': 'false' }, '⋯');
    const el = h('li', { class: 'zelvaquip-row', 'data-id': id }, main, actions);
    main.addEventListener('click', () => {
      if (this.suppressClick) {
        this.suppressClick = false;
        return;
      }
      this.handlers.open(id);
    });
    actions.addEventListener('click', (e) => {
      e.stopPropagation();
      this.handlers.actions(id, actions);
    });
    this.attachLongPress(el, id);
    const row: Row = { el, main, title, line, actions, shownTitle: '', shownLine: null, shownQuery: '', active: false };
    this.rows.set(id, row);
    return row;
  }

  private update(row: Row, item: RowItem, activeId: string | null, query: string): void {
    if (row.shownTitle !== item.title) {
      row.shownTitle = item.title;
      setText(row.title, item.title);
      row.actions.setAttribute('aria-label', 'Actions for ' + item.title);
      row.actions.title = 'Actions for ' + item.title;
    }
    if (row.shownLine !== item.line || row.shownQuery !== query) {
      row.shownLine = item.line;
      row.shownQuery = query;
      row.line.replaceChildren();
      if (item.line != null) {
        const parts = query ? splitHighlight(item.line, query) : null;
        if (parts) row.line.append(parts[0], h('mark', null, parts[1]), parts[2]);
        else row.line.append(item.line);
      }
      row.line.hidden = item.line == null;
    }
    const active = item.id === activeId;
    if (row.active !== active) {
      row.active = active;
      if (active) row.main.setAttribute('aria-current', 'page');
      else row.main.removeAttribute('aria-current');
      row.el.classList.toggle('zelvaquip-row-active', active);
    }
  }

  private onKey(e: KeyboardEvent): void {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const target = e.target as HTMLElement;
    if (!target.classList.contains('zelvaquip-row-main')) return;
    const buttons = Array.from(this.el.querySelectorAll<HTMLButtonElement>('.zelvaquip-row-main'));
    const at = buttons.indexOf(target as HTMLButtonElement);
    if (at < 0) return;
    e.preventDefault();
    if (e.key === 'ArrowDown') {
      if (at === buttons.length - 1 && this.showMore()) {
        (this.el.querySelectorAll<HTMLButtonElement>('.zelvaquip-row-main')[at + 1] ?? target).focus();
        return;
      }
      buttons[Math.min(at + 1, buttons.length - 1)].focus();
    }
    else if (at === 0) this.handlers.leaveTop();
    else buttons[at - 1].focus();
  }

  private attachLongPress(el: HTMLLIElement, id: string): void {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let x = 0;
    let y = 0;
    const cancel = () => {
      if (timer != null) clearTimeout(timer);
      timer = null;
    };
    el.addEventListener('pointerdown', (e) => {
      // A new press: a long press whose release landed on the menu above never got its click.
      this.suppressClick = false;
      if (!this.handlers.longPress || !this.handlers.useLongPress?.(e)) return;
      if ((e.target as HTMLElement).closest('.zelvaquip-row-actions')) return;
      x = e.clientX;
      y = e.clientY;
      cancel();
      timer = setTimeout(() => {
        timer = null;
        this.suppressClick = true;
        this.handlers.longPress?.(id, el);
      }, LONG_PRESS_MS);
    });
    el.addEventListener('pointermove', (e) => {
      if (timer != null && Math.hypot(e.clientX - x, e.clientY - y) > LONG_PRESS_SLOP) cancel();
    });
    el.addEventListener('pointerup', cancel);
    el.addEventListener('pointercancel', cancel);
  }
}
