import { h, setText } from './dom';
import { FocusTrap } from './focus-trap';

/** One category of the Settings overlay. */
export interface SettingsCategory {
  id: string;
  label: string;
  /** Fills the pane each time the category is opened. */
  build(pane: HTMLElement): void;
  /** Called when the pane is left; the pane is emptied afterwards. */
  leave?(): void;
}

/**
 * The Settings overlay: a list of categories and one open pane. Categories
 * are registered by the parts of the shell that own them.
 */
export class SettingsPanel {
  readonly el: HTMLDivElement;
  private readonly nav: HTMLElement;
  private readonly pane: HTMLElement;
  private readonly categories: SettingsCategory[] = [];
  private readonly badges = new Map<string, HTMLSpanElement>();
  private openCategory: SettingsCategory | null = null;
  private returnFocus: HTMLElement | null = null;
  private readonly trap: FocusTrap;

  constructor(private readonly onVisibility: (open: boolean) => void) {
    this.nav = h('nav', { class: 'zelvaquip-settings-nav', 'aria-label': 'Settings categories' });
    this.pane = h('section', { class: 'zelvaquip-settings-pane', 'aria-live': 'polite' });
    const close = h('button', { class: 'zelvaquip-icon-button zelvaquip-settings-close', type: 'button', 'aria-label': 'Close settings', title: 'Close settings' }, '×');
    close.addEventListener('click', () => this.close());
    this.el = h(
      'div',
      { class: 'zelvaquip-settings', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Settings', hidden: true },
      h('div', { class: 'zelvaquip-settings-box' }, h('div', { class: 'zelvaquip-settings-head' }, h('h2', null, 'Settings'), close), h('div', { class: 'zelvaquip-settings-body' }, this.nav, this.pane)),
    );
    this.trap = new FocusTrap(this.el);
    this.el.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && !e.isComposing) {
        e.preventDefault();
        this.close();
      }
    });
  }

  get isOpen(): boolean {
    return !this.el.hidden;
  }

  register(category: SettingsCategory): void {
    this.categories.push(category);
    const badge = h('span', { class: 'zelvaquip-badge', hidden: true });
    this.badges.set(category.id, badge);
    const button = h('button', { class: 'zelvaquip-settings-category', type: 'button', 'data-category': category.id }, category.label, badge);
    button.addEventListener('click', () => this.show(category.id));
    this.nav.appendChild(button);
  }

  /** Sets or clears a category's badge. */
  setBadge(id: string, text: string | null): void {
    const badge = this.badges.get(id);
    if (!badge) return;
    setText(badge, text ?? '');
    badge.hidden = text == null;
  }

  open(categoryId?: string): void {
    if (!this.isOpen) {
      this.returnFocus = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      this.el.hidden = false;
      this.onVisibility(true);
    }
    const id = categoryId ?? this.categories[0]?.id;
    if (id) this.show(id);
    this.trap.activate();
    this.nav.querySelector<HTMLElement>('[aria-current="page"]')?.focus();
  }

  close(): void {
    if (!this.isOpen) return;
    this.trap.deactivate();
    this.leavePane();
    this.el.hidden = true;
    this.onVisibility(false);
    this.returnFocus?.focus();
  }

  private show(id: string): void {
    const category = this.categories.find((c) => c.id === id);
    if (!category) return;
    this.leavePane();
    this.openCategory = category;
    for (const b of this.nav.querySelectorAll<HTMLElement>('.zelvaquip-settings-category')) {
      if (b.dataset.category === id) b.setAttribute('aria-current', 'page');
      else b.removeAttribute('aria-current');
    }
    category.build(this.pane);
  }

  private leavePane(): void {
    this.openCategory?.leave?.();
    this.openCategory = null;
    this.pane.replaceChildren();
  }
}
