import { h } from './dom';

/** The part of an editor menu state the shell draws. */
export interface MenuSnapshot<Item> {
  open: boolean;
  query: string;
  items: Item[];
  selectedIndex: number;
  /** The caret rectangle, relative to the editor's host element. */
  anchorRect: { x: number; y: number; width: number; height: number };
}

export interface SlashItem {
  id: string;
  title: string;
  description?: string;
  hint?: string;
}

export interface LinkItem {
  id: string;
  title: string;
}

/** The id of the link menu's item that creates a note. */
export const CREATE_LINK_ID = '__create__';

const MENU_WIDTH = 256;
const MAX_HEIGHT = 280;
const EMPTY_HEIGHT = 240;
const GAP = 6;
const MARGIN = 16;

/**
 * Where a menu goes at an anchor (page coordinates): left at the anchor but
 * inside the page, below it unless there is too little room there and more
 * above. `viewTop` is the anchor's top in the window; the room is what the
 * visible area shows, from `visibleTop` to `visibleBottom` in the window
 * (the editor's scrolling area, which ends above the status bar).
 */
export function placeMenu(
  anchor: { x: number; y: number; height: number },
  viewTop: number,
  pageWidth: number,
  visibleBottom: number,
  contentHeight: number,
  visibleTop = 0,
): { left: number; top: number } {
  const left = Math.max(0, Math.min(anchor.x, pageWidth - MENU_WIDTH));
  const height = contentHeight > 0 ? Math.min(contentHeight, MAX_HEIGHT) : EMPTY_HEIGHT;
  const below = visibleBottom - (viewTop + anchor.height) - MARGIN;
  const above = viewTop - visibleTop - MARGIN;
  const top = below < height && above > below ? Math.max(0, anchor.y - GAP - height) : anchor.y + anchor.height + GAP;
  return { left, top };
}

/**
 * The part of the window in which the page is seen: the window clipped to
 * the nearest ancestor that scrolls it (whose box ends above the status bar).
 */
function visibleArea(page: HTMLElement): { top: number; bottom: number } {
  let top = 0;
  let bottom = window.innerHeight;
  for (let node = page.parentElement; node && node !== document.body; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll' || overflow === 'hidden') {
      const box = node.getBoundingClientRect();
      top = Math.max(top, box.top);
      bottom = Math.min(bottom, box.bottom);
      break;
    }
  }
  return { top, bottom };
}

/** Numbers the menus of each EditorMenus, so that their element ids are unique. */
let menuCount = 0;

interface DrawnMenu {
  el: HTMLDivElement;
  signature: string;
}

/**
 * Draws the editor's slash and link menus from its snapshots. Pressing an
 * item runs it without taking the focus from the editor.
 */
export class EditorMenus {
  private readonly slash: DrawnMenu;
  private readonly link: DrawnMenu;

  constructor(
    private readonly page: HTMLElement,
    private readonly host: HTMLElement,
    private readonly run: { slash(index: number): void; link(index: number): void },
    private readonly previewOf: (id: string) => string,
  ) {
    const id = `zelvaquip-editor-menu-${++menuCount}`;
    const menu = (kind: string) =>
      h('div', { class: `zelvaquip-editor-menu zelvaquip-${kind}-menu`, role: 'listbox', id: `${id}-${kind}`, 'aria-labelledby': `${id}-${kind}-header`, hidden: true });
    this.slash = { el: menu('slash'), signature: '' };
    this.link = { el: menu('link'), signature: '' };
    page.append(this.slash.el, this.link.el);
  }

  update(slash: MenuSnapshot<SlashItem> | undefined, link: MenuSnapshot<LinkItem> | undefined): void {
    this.draw(this.slash, slash, (menu) => {
      const header = menu.query ? '/' + menu.query : menu.items.some((i) => i.id.startsWith('agent.')) ? 'Blocks and agents' : 'Insert Block';
      return [header, menu.items.map((i) => [i.hint || '/', i.title, i.description ?? ''] as const)];
    }, (i) => this.run.slash(i));
    this.draw(this.link, link, (menu) => {
      const header = menu.query ? 'Link Note — [[' + menu.query + ']]' : 'Link Note';
      return [
        header,
        menu.items.map((i) => (i.id === CREATE_LINK_ID ? (['+', `Create “${i.title}”`, 'New linked note'] as const) : (['[[', i.title, this.previewOf(i.id)] as const))),
      ];
    }, (i) => this.run.link(i));
  }

  private draw<Item>(
    drawn: DrawnMenu,
    menu: MenuSnapshot<Item> | undefined,
    describe: (menu: MenuSnapshot<Item>) => [string, (readonly [string, string, string])[]],
    choose: (index: number) => void,
  ): void {
    if (!menu || !menu.open || menu.items.length === 0) {
      drawn.el.hidden = true;
      drawn.signature = '';
      this.announce(drawn, null);
      return;
    }
    const [header, rows] = describe(menu);
    const r = menu.anchorRect;
    const signature = JSON.stringify([header, rows, menu.selectedIndex, r.x, r.y, r.height]);
    if (signature === drawn.signature && !drawn.el.hidden) return;
    drawn.signature = signature;
    const buttons = rows.map(([icon, title, description], i) => {
      const b = h(
        'button',
        { type: 'button', class: 'zelvaquip-editor-menu-item', role: 'option', id: `${drawn.el.id}-${i}`, 'aria-selected': String(i === menu.selectedIndex), tabindex: '-1' },
        h('span', { class: 'zelvaquip-editor-menu-icon', 'aria-hidden': 'true' }, icon),
        h('span', { class: 'zelvaquip-editor-menu-title' }, title),
        description ? h('span', { class: 'zelvaquip-editor-menu-description' }, description) : null,
      );
      // Keep the focus (and the input method) in the editor.
      b.addEventListener('pointerdown', (e) => e.preventDefault());
      b.addEventListener('mousedown', (e) => e.preventDefault());
      b.addEventListener('click', () => choose(i));
      return b;
    });
    drawn.el.replaceChildren(h('div', { class: 'zelvaquip-editor-menu-header', id: `${drawn.el.id}-header` }, header), ...buttons);
    drawn.el.hidden = false;
    this.announce(drawn, buttons[menu.selectedIndex] ?? null);
    // The anchor is relative to the editor host; the menu is placed in the page.
    const hostBox = this.host.getBoundingClientRect();
    const pageBox = this.page.getBoundingClientRect();
    const anchor = { x: r.x + hostBox.left - pageBox.left, y: r.y + hostBox.top - pageBox.top, height: r.height };
    const visible = visibleArea(this.page);
    const place = placeMenu(anchor, hostBox.top + r.y, this.page.clientWidth, visible.bottom, drawn.el.scrollHeight, visible.top);
    drawn.el.style.left = `${place.left}px`;
    drawn.el.style.top = `${place.top}px`;
    buttons[menu.selectedIndex]?.scrollIntoView({ block: 'nearest' });
  }

  /**
   * The focus stays in the editor's input area while a menu is open, so the
   * area points a screen reader at the menu and its selected item, which is
   * then read as the selection moves.
   */
  private announce(drawn: DrawnMenu, selected: HTMLElement | null): void {
    const input = this.host.querySelector<HTMLElement>('.zelvaquip-input-bridge');
    if (!input) return;
    if (selected) {
      input.setAttribute('aria-controls', drawn.el.id);
      input.setAttribute('aria-activedescendant', selected.id);
    } else if (input.getAttribute('aria-controls') === drawn.el.id) {
      input.removeAttribute('aria-controls');
      input.removeAttribute('aria-activedescendant');
    }
  }
}
