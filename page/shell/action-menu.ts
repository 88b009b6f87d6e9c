import { h } from './dom';
import { FocusTrap } from './focus-trap';

export interface MenuItem {
  label: string;
  run: () => void;
  danger?: boolean;
  /** Shown as pressed (a current choice). */
  pressed?: boolean;
  /** A second, quieter text such as a count. */
  detail?: string;
}

export interface MenuOptions {
  title: string;
  items: MenuItem[];
  /** The button that opened the menu; it reports the expanded state and gets the focus back. */
  opener: HTMLElement;
  /** Bottom sheet instead of a popup (narrow layout). */
  sheet: boolean;
}

const GAP = 6;
const MARGIN = 8;
const SHEET_CLOSE_PX = 96;

function reducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/**
 * A modal list of buttons: a popup lined up with its opener, or a bottom sheet.
 * Arrow keys move through the buttons (wrapping), Escape or a click outside
 * closes it, choosing a button closes it and then runs the choice.
 */
export class ActionMenu {
  private current: { el: HTMLElement; opener: HTMLElement; cleanup: () => void } | null = null;

  constructor(private readonly host: HTMLElement) {}

  get open(): boolean {
    return this.current != null;
  }

  show(options: MenuOptions): void {
    this.close(false);
    const buttons = options.items.map((item) =>
      h(
        'button',
        {
          type: 'button',
          class: 'zelvaquip-menu-item' + (item.danger ? ' zelvaquip-danger' : ''),
          role: 'menuitem',
          // A menu item cannot be pressed; the current choice is marked as current.
          'aria-current': item.pressed ? 'true' : null,
        },
        h('span', { class: 'zelvaquip-menu-label' }, item.label),
        item.detail != null ? h('span', { class: 'zelvaquip-menu-detail' }, item.detail) : null,
      ),
    );
    const list = h('div', { class: 'zelvaquip-menu-items', role: 'menu', 'aria-label': options.title }, buttons);
    const el = h(
      'div',
      { class: 'zelvaquip-menu' + (options.sheet ? ' zelvaquip-sheet' : ' zelvaquip-popup'), role: 'dialog', 'aria-modal': 'true', 'aria-label': options.title },
      options.sheet ? [h('div', { class: 'zelvaquip-sheet-grip', 'aria-hidden': 'true' }), h('h2', { class: 'zelvaquip-menu-title' }, options.title)] : null,
      list,
    );
    const backdrop = h('div', { class: 'zelvaquip-menu-backdrop' }, el);
    buttons.forEach((b, i) =>
      b.addEventListener('click', () => {
        this.close(false);
        options.items[i].run();
      }),
    );
    backdrop.addEventListener('pointerdown', (e) => {
      if (e.target === backdrop) this.close(true);
    });
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        this.close(true);
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
        const step = e.key === 'ArrowDown' ? 1 : -1;
        buttons[(at + step + buttons.length) % buttons.length].focus();
      }
    };
    backdrop.addEventListener('keydown', onKey);
    this.host.appendChild(backdrop);
    options.opener.setAttribute('aria-expanded', 'true');
    if (!options.sheet) place(el, options.opener.getBoundingClientRect());
    else this.attachGrip(el);
    const trap = new FocusTrap(el);
    this.current = {
      el: backdrop,
      opener: options.opener,
      cleanup: () => {
        trap.deactivate();
        backdrop.remove();
        options.opener.setAttribute('aria-expanded', 'false');
      },
    };
    // Activated first: a trap below would otherwise take this focus back.
    trap.activate();
    buttons[0]?.focus();
  }

  // Dragging the grip moves the sheet down; a release far enough down closes it.
  private attachGrip(sheet: HTMLElement): void {
    const grip = sheet.querySelector<HTMLElement>('.zelvaquip-sheet-grip');
    if (!grip) return;
    grip.addEventListener('pointerdown', (down) => {
      down.preventDefault();
      grip.setPointerCapture(down.pointerId);
      const startY = down.clientY;
      let dy = 0;
      sheet.style.transition = 'none';
      const move = (e: PointerEvent) => {
        dy = Math.max(0, e.clientY - startY);
        sheet.style.transform = `translateY(${dy}px)`;
      };
      const end = () => {
        grip.removeEventListener('pointermove', move);
        grip.removeEventListener('pointerup', end);
        grip.removeEventListener('pointercancel', end);
        const closing = dy > Math.min(SHEET_CLOSE_PX, sheet.offsetHeight / 4);
        const ms = reducedMotion() ? 0 : closing ? 150 : 140;
        sheet.style.transition = ms ? `transform ${ms}ms cubic-bezier(.2,0,0,1)` : 'none';
        sheet.style.transform = closing ? 'translateY(100%)' : '';
        if (closing) setTimeout(() => this.close(true), ms);
      };
      grip.addEventListener('pointermove', move);
      grip.addEventListener('pointerup', end);
      grip.addEventListener('pointercancel', end);
    });
  }

  /** Closes the menu; `refocus` gives the focus back to the opener. */
  close(refocus = true): void {
    const cur = this.current;
    if (!cur) return;
    this.current = null;
    cur.cleanup();
    if (refocus && cur.opener.isConnected) cur.opener.focus();
  }
}

// Right edge under the opener's right edge, below it unless that runs off the bottom.
function place(menu: HTMLElement, anchor: DOMRect): void {
  const width = menu.offsetWidth;
  const height = menu.offsetHeight;
  const left = Math.max(MARGIN, anchor.right - width);
  let top = anchor.bottom + GAP;
  if (top + height > window.innerHeight - MARGIN) top = anchor.top - GAP - height;
  menu.style.left = `${left}px`;
  menu.style.top = `${Math.max(MARGIN, top)}px`;
}
