import { h } from '../dom';
import { FocusTrap } from '../focus-trap';
import { actionMatches, type QuickItem, type QuickMode } from './quick-item';

export interface QuickProviders {
  notes(query: string): { items: QuickItem[]; total: number };
  actions(): QuickItem[];
}

export interface QuickDialogHost {
  editorFocused(): boolean;
  /** Takes the focus away from the editor (the dialog's input takes it next). */
  blurEditor(): void;
  focusEditor(): void;
  narrow(): boolean;
}

interface ModeText {
  name: string;
  label: string;
  placeholder: string;
  verb: string;
  empty: string;
  one: string;
  many: string;
}

const MODES: Readonly<Record<QuickMode, ModeText>> = {
  notes: {
    name: 'Quick Switcher',
    label: 'Search notes or create a note',
    placeholder: 'Search notes or create new…',
    verb: 'Open',
    empty: 'No notes yet — type a title to create one',
    one: 'note',
    many: 'notes',
  },
  actions: {
    name: 'Command palette',
    label: 'Search actions',
    placeholder: 'Search actions…',
    verb: 'Run',
    empty: 'No matching actions',
    one: 'action',
    many: 'actions',
  },
};

const ICON_STYLE: Readonly<Record<string, string>> = { pin: 'zelvaquip-quick-pin', compose: 'zelvaquip-quick-create', trash: 'zelvaquip-quick-danger' };

/**
 * The quick dialog: one modal with two modes, the quick switcher ("notes")
 * and the command palette ("actions"). Invariants: the mode changes only in
 * `open`; the list always shows what the providers give for the input's
 * text; exactly one item is active whenever there are items.
 */
export class QuickDialog {
  readonly el: HTMLDialogElement;
  private readonly box: HTMLDivElement;
  private readonly input: HTMLInputElement;
  private readonly list: HTMLUListElement;
  private readonly verb: HTMLSpanElement;
  private readonly count: HTMLSpanElement;
  private mode: QuickMode = 'notes';
  private items: QuickItem[] = [];
  private active = 0;
  /** Whether the editor had the focus when a shortcut or the actions button opened the dialog. */
  private editorHadFocus = false;
  /** The list is scrolled away from its top (its scroll events say so). */
  private listScrolled = false;
  /** A modal dialog alone lets Tab from its input walk out to the browser's own controls. */
  private readonly trap: FocusTrap;

  constructor(
    private readonly providers: QuickProviders,
    private readonly host: QuickDialogHost,
  ) {
    this.input = h('input', { class: 'zelvaquip-quick-input', type: 'text', autocomplete: 'off', spellcheck: 'false', role: 'combobox', 'aria-expanded': 'true', 'aria-controls': 'zelvaquip-quick-list', 'aria-autocomplete': 'list' });
    this.list = h('ul', { class: 'zelvaquip-quick-list', id: 'zelvaquip-quick-list', role: 'listbox' });
    this.verb = h('span');
    this.count = h('span', { class: 'zelvaquip-quick-count' });
    const footer = h('div', { class: 'zelvaquip-quick-footer' }, h('span', null, h('kbd', null, '↑↓'), ' Navigate'), h('span', null, h('kbd', null, '↵'), ' ', this.verb), this.count);
    this.box = h('div', { class: 'zelvaquip-quick-box' }, this.input, this.list, footer);
    this.el = h('dialog', { class: 'zelvaquip-quick' }, this.box);
    this.trap = new FocusTrap(this.el);
    this.input.addEventListener('input', () => this.fill());
    this.list.addEventListener('scroll', () => {
      this.listScrolled = this.list.scrollTop > 0;
    });
    this.el.addEventListener('keydown', (e) => this.onKey(e));
    this.el.addEventListener('cancel', (e) => {
      e.preventDefault();
      this.close();
    });
    this.el.addEventListener('click', (e) => {
      if (e.target !== this.el) return;
      const r = this.box.getBoundingClientRect();
      const outside = e.clientX < r.left || e.clientX > r.right || e.clientY < r.top || e.clientY > r.bottom;
      if (outside) this.close();
    });
  }

  /** Open and, when `mode` is given, in that mode. */
  isOpen(mode?: QuickMode): boolean {
    return this.el.open && (mode === undefined || this.mode === mode);
  }

  /** What a shortcut or the actions button does: closes the dialog when that mode is open, else opens it. */
  toggle(mode: QuickMode): void {
    if (this.isOpen(mode)) {
      this.close();
      return;
    }
    if (!this.el.open) {
      this.editorHadFocus = this.host.editorFocused();
      this.host.blurEditor();
    }
    this.open(mode);
  }

  /** The editor had the focus when the dialog was opened by a shortcut or the actions button. */
  get openedFromEditor(): boolean {
    return this.editorHadFocus;
  }

  open(mode: QuickMode): void {
    this.mode = mode;
    const text = MODES[mode];
    this.el.setAttribute('aria-label', text.name);
    this.input.setAttribute('aria-label', text.label);
    this.input.placeholder = text.placeholder;
    this.verb.textContent = text.verb;
    this.input.value = '';
    if (!this.el.open) {
      if (typeof this.el.showModal === 'function') this.el.showModal();
      else this.el.setAttribute('open', '');
    }
    this.fill();
    this.trap.activate();
    this.input.focus();
  }

  close(): void {
    if (!this.el.open) return;
    const focus = this.el.ownerDocument.activeElement;
    const focusWasHere = !focus || focus === this.el.ownerDocument.body || this.el.contains(focus);
    this.trap.deactivate();
    if (typeof this.el.close === 'function') this.el.close();
    else this.el.removeAttribute('open');
    if (focusWasHere && !this.host.narrow()) this.host.focusEditor();
  }

  private fill(): void {
    const text = MODES[this.mode];
    const query = this.input.value.trim().toLowerCase();
    let total: number;
    if (this.mode === 'actions') {
      this.items = this.providers.actions().filter((item) => actionMatches(item, query));
      total = this.items.length;
    } else {
      const found = this.providers.notes(this.input.value);
      this.items = found.items;
      total = found.total;
    }
    this.count.textContent = total === 1 ? `1 ${text.one}` : `${total} ${text.many}`;
    this.active = 0;
    if (this.items.length === 0) {
      // A listbox must hold options: with none the list is a plain list saying so, and nothing is expanded.
      this.list.removeAttribute('role');
      this.input.setAttribute('aria-expanded', 'false');
      this.list.replaceChildren(h('li', { class: 'zelvaquip-quick-empty' }, text.empty));
      this.input.removeAttribute('aria-activedescendant');
      return;
    }
    this.list.setAttribute('role', 'listbox');
    this.input.setAttribute('aria-expanded', 'true');
    this.list.replaceChildren(...this.items.map((item, i) => this.row(item, i, query)));
    // The first item is active: the list only has to be at its top. Scrolling
    // it into view would lay the page out in the middle of the keystroke.
    if (this.listScrolled) {
      this.list.scrollTop = 0;
      this.listScrolled = false;
    }
    this.markActive(false);
  }

  private row(item: QuickItem, index: number, query: string): HTMLLIElement {
    const style = ICON_STYLE[item.icon] ?? '';
    const li = h(
      'li',
      { class: `zelvaquip-quick-item ${style}`.trim(), role: 'option', id: `zelvaquip-quick-${index}`, 'aria-selected': 'false' },
      h('span', { class: 'zelvaquip-quick-icon', 'data-icon': item.icon, 'aria-hidden': 'true' }),
      h('span', { class: 'zelvaquip-quick-text' }, h('span', { class: 'zelvaquip-quick-title' }, markFirst(item.title, query)), item.snippet ? h('span', { class: 'zelvaquip-quick-snippet' }, item.snippet) : null),
      item.current ? h('span', { class: 'zelvaquip-quick-current' }, 'Current') : null,
      item.meta ? h(this.mode === 'actions' ? 'kbd' : 'span', { class: 'zelvaquip-quick-meta' }, item.meta) : null,
    );
    li.addEventListener('pointerdown', (e) => e.preventDefault());
    li.addEventListener('click', () => this.choose(index));
    return li;
  }

  private markActive(scroll = true): void {
    const rows = this.list.children;
    for (let i = 0; i < rows.length; i++) rows[i].setAttribute('aria-selected', String(i === this.active));
    const row = rows[this.active] as HTMLElement | undefined;
    if (!row) return;
    this.input.setAttribute('aria-activedescendant', row.id);
    if (!scroll) return;
    row.scrollIntoView?.({ block: 'nearest' });
    // Its scroll event comes with the next frame; a key typed before that must still find the list moved.
    this.listScrolled = true;
  }

  private move(by: number): void {
    if (this.items.length === 0) return;
    this.active = (this.active + by + this.items.length) % this.items.length;
    this.markActive();
  }

  private choose(index: number): void {
    const item = this.items[index];
    if (!item) return;
    this.close();
    item.run();
  }

  private onKey(e: KeyboardEvent): void {
    if (!this.el.open || e.isComposing) return;
    const ctrlOnly = e.ctrlKey && !e.shiftKey && !e.altKey;
    const key = e.key.toLowerCase();
    if (e.key === 'ArrowDown' || (ctrlOnly && key === 'n')) this.move(1);
    else if (e.key === 'ArrowUp' || (ctrlOnly && key === 'p')) this.move(-1);
    else if (e.key === 'Enter') {
      if (!e.repeat) this.choose(this.active);
    } else return;
    e.preventDefault();
  }
}

/** The title with the first case-insensitive occurrence of the query marked. */
function markFirst(title: string, lowerQuery: string): Node[] {
  const at = lowerQuery === '' ? -1 : title.toLowerCase().indexOf(lowerQuery);
  // Lower-casing can change lengths; a match that does not map back is left unmarked.
  if (at < 0 || title.slice(at, at + lowerQuery.length).toLowerCase() !== lowerQuery) return [document.createTextNode(title)];
  return [document.createTextNode(title.slice(0, at)), h('mark', null, title.slice(at, at + lowerQuery.length)), document.createTextNode(title.slice(at + lowerQuery.length))];
}
