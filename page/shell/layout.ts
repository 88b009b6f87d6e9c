import { h } from './dom';
import { safeGet, safeSet, SIDEBAR_KEY, SIDEBAR_WIDTH_KEY } from './storage-keys';

export const NARROW_QUERY = '(max-width: 720px), (pointer: coarse) and (max-height: 560px)';
export const DEFAULT_SIDEBAR_WIDTH = 260;
const MIN_WIDTH = 200;
const MAX_WIDTH = 440;
const WIDTH_STEP = 16;

/** A stored sidebar width: clamped to 200…440 and rounded; 260 when missing or unreadable. */
export function clampSidebarWidth(value: string | number | null): number {
  const n = typeof value === 'number' ? value : value == null || value.trim() === '' ? NaN : Number(value);
  if (!Number.isFinite(n)) return DEFAULT_SIDEBAR_WIDTH;
  return Math.round(Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, n)));
}

/** "⌘" on Apple platforms, "Ctrl+" elsewhere. */
export function modPrefix(): string {
  return /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent) ? '⌘' : 'Ctrl+';
}

/** The shell's fixed elements, built once per page load. */
export interface ShellElements {
  root: HTMLDivElement;
  sidebar: HTMLElement;
  vaultName: HTMLHeadingElement;
  newNote: HTMLButtonElement;
  search: HTMLInputElement;
  clearSearch: HTMLButtonElement;
  tagTrigger: HTMLButtonElement;
  clearTag: HTMLButtonElement;
  listScroller: HTMLDivElement;
  account: HTMLButtonElement;
  settings: HTMLButtonElement;
  resize: HTMLDivElement;
  main: HTMLElement;
  warningSlot: HTMLDivElement;
  scroller: HTMLDivElement;
  toggle: HTMLButtonElement;
  topTitle: HTMLHeadingElement;
  noteActions: HTMLButtonElement;
  page: HTMLDivElement;
  editorHost: HTMLDivElement;
  status: HTMLElement;
  vimGroup: HTMLSpanElement;
  wordCount: HTMLSpanElement;
  syncIndicator: HTMLButtonElement;
  overlays: HTMLDivElement;
}

/** Builds the sidebar, main column, status bar and overlay layer. */
export function buildShell(): ShellElements {
  const mod = modPrefix();
  const vaultName = h('h1', { class: 'zelvaquip-vault-name' }, 'Notes');
  const newNote = h('button', { class: 'zelvaquip-icon-button zelvaquip-compose', type: 'button', 'aria-label': 'New note', title: `New note (${mod}N)` }, '+');
  const search = h('input', { class: 'zelvaquip-search', type: 'search', placeholder: 'Search', 'aria-label': 'Search notes', autocomplete: 'off', spellcheck: 'false' });
  const clearSearch = h('button', { class: 'zelvaquip-icon-button zelvaquip-search-clear', type: 'button', 'aria-label': 'Clear search', title: 'Clear search', hidden: true }, '×');
  const tagTrigger = h('button', { class: 'zelvaquip-tag-trigger', type: 'button', title: 'Filter by tag', 'aria-haspopup': 'menu', 'aria-expanded': 'false', hidden: true }, 'Tags');
  const clearTag = h('button', { class: 'zelvaquip-icon-button zelvaquip-tag-clear', type: 'button', 'aria-label': 'Clear tag filter', title: 'Clear tag filter', hidden: true }, '×');
  const listScroller = h('div', { class: 'zelvaquip-list-scroller' });
  const account = h('button', { class: 'zelvaquip-account', type: 'button', hidden: true });
  const settings = h('button', { class: 'zelvaquip-settings-button', type: 'button', title: 'Settings', 'aria-label': 'Settings' }, 'Settings', h('span', { class: 'zelvaquip-dot', hidden: true, 'aria-hidden': 'true' }));
  const resize = h('div', { class: 'zelvaquip-resize', role: 'separator', 'aria-orientation': 'vertical', 'aria-label': 'Resize sidebar', tabindex: '0' });
  const sidebar = h(
    'div',
    { class: 'zelvaquip-sidebar', role: 'complementary', 'aria-label': 'Notes sidebar' },
    h('div', { class: 'zelvaquip-sidebar-header' }, vaultName, newNote),
    h('div', { class: 'zelvaquip-search-box', role: 'search' }, search, clearSearch, tagTrigger, clearTag),
    listScroller,
    h('div', { class: 'zelvaquip-sidebar-footer' }, account, settings),
    resize,
  );

  const warningSlot = h('div', { class: 'zelvaquip-warning-slot' });
  const toggle = h('button', { class: 'zelvaquip-icon-button zelvaquip-toggle', type: 'button', 'aria-label': 'Toggle notes', title: `Toggle notes (Ctrl / ⌘ \\)`, 'aria-expanded': 'true' }, '☰');
  // The open note's title as the main column's heading, for readers; not shown.
  const topTitle = h('h1', { class: 'zelvaquip-top-title' });
  const noteActions = h('button', { class: 'zelvaquip-icon-button zelvaquip-note-actions', type: 'button', 'aria-label': 'Note actions', title: `Note actions (${mod}Shift+P or ${mod}K)`, hidden: true }, '⋯');
  const editorHost = h('div', { class: 'zelvaquip-editor-host' });
  const page = h('div', { class: 'zelvaquip-page' }, editorHost);
  const scroller = h('div', { class: 'zelvaquip-scroll' }, h('div', { class: 'zelvaquip-topbar' }, toggle, topTitle, noteActions), page);
  const vimGroup = h('span', { class: 'zelvaquip-vim', hidden: true });
  const wordCount = h('span', { class: 'zelvaquip-word-count' });
  const syncIndicator = h('button', { class: 'zelvaquip-sync', type: 'button', 'aria-live': 'polite' }, 'Sign in to sync');
  const status = h('footer', { class: 'zelvaquip-status' }, vimGroup, wordCount, h('span', { class: 'zelvaquip-status-gap' }), syncIndicator);
  const main = h('main', { class: 'zelvaquip-main' }, warningSlot, h('div', { class: 'zelvaquip-panes' }, scroller), status);
  const overlays = h('div', { class: 'zelvaquip-overlays' });
  const root = h('div', { class: 'zelvaquip-shell' }, sidebar, main, overlays);
  return {
    root, sidebar, vaultName, newNote, search, clearSearch, tagTrigger, clearTag, listScroller, account, settings, resize, main,
    warningSlot, scroller, toggle, topTitle, noteActions, page, editorHost, status, vimGroup, wordCount, syncIndicator, overlays,
  };
}

/**
 * Sidebar width and open state. The width lives in a style variable so the
 * editor column follows it without script layout.
 */
export class SidebarControl {
  private width: number;
  private openState = true;

  constructor(
    private readonly els: ShellElements,
    private readonly storage: Storage,
    private readonly isNarrow: () => boolean,
    private readonly onLayoutChange: () => void,
  ) {
    this.width = clampSidebarWidth(safeGet(storage, SIDEBAR_WIDTH_KEY));
    this.applyWidth();
    this.attachResize();
  }

  get open(): boolean {
    return this.openState;
  }

  /** The state to start with: narrow opens unless the history entry is the editor page. */
  initialOpen(): boolean {
    if (this.isNarrow()) return !(history.state && (history.state as Record<string, unknown>).zelvaquipEditor);
    return safeGet(this.storage, SIDEBAR_KEY) !== '0';
  }

  setOpen(open: boolean): void {
    this.openState = open;
    this.els.root.classList.toggle('zelvaquip-sidebar-open', open);
    this.els.sidebar.inert = !open;
    const toggle = this.els.toggle;
    if (this.isNarrow()) {
      toggle.removeAttribute('aria-expanded');
      toggle.title = 'Back to notes';
      toggle.setAttribute('aria-label', 'Back to notes');
      setLabel(toggle, '←');
      window.scrollTo(0, 0);
    } else {
      toggle.setAttribute('aria-expanded', String(open));
      toggle.title = 'Toggle notes (Ctrl / ⌘ \\)';
      toggle.setAttribute('aria-label', 'Toggle notes');
      setLabel(toggle, '☰');
    }
    this.els.main.inert = this.isNarrow() && open;
    // Where the list is the page, it is the page's main part.
    this.els.sidebar.setAttribute('role', this.isNarrow() && open ? 'main' : 'complementary');
    requestAnimationFrame(() => window.dispatchEvent(new Event('resize')));
    this.onLayoutChange();
  }

  /** Wide layout: flip and remember. */
  toggleWide(): void {
    this.setOpen(!this.openState);
    safeSet(this.storage, SIDEBAR_KEY, this.openState ? '1' : '0');
  }

  private applyWidth(): void {
    this.els.root.style.setProperty('--zelvaquip-rail', `${this.width}px`);
    this.els.resize.setAttribute('aria-valuenow', String(this.width));
  }

  private store(): void {
    safeSet(this.storage, SIDEBAR_WIDTH_KEY, String(this.width));
  }

  private setWidth(px: number): void {
    this.width = clampSidebarWidth(px);
    this.applyWidth();
  }

  private attachResize(): void {
    const handle = this.els.resize;
    handle.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || this.isNarrow()) return;
      e.preventDefault();
      const startX = e.clientX;
      const startWidth = this.width;
      handle.setPointerCapture(e.pointerId);
      this.els.root.classList.add('zelvaquip-sidebar-resizing');
      const move = (ev: PointerEvent) => this.setWidth(startWidth + ev.clientX - startX);
      const end = () => {
        handle.removeEventListener('pointermove', move);
        handle.removeEventListener('pointerup', end);
        handle.removeEventListener('pointercancel', end);
        this.els.root.classList.remove('zelvaquip-sidebar-resizing');
        this.store();
        window.dispatchEvent(new Event('resize'));
      };
      handle.addEventListener('pointermove', move);
      handle.addEventListener('pointerup', end);
      handle.addEventListener('pointercancel', end);
    });
    handle.addEventListener('keydown', (e) => {
      if (e.key === 'ArrowLeft') this.setWidth(this.width - WIDTH_STEP);
      else if (e.key === 'ArrowRight') this.setWidth(this.width + WIDTH_STEP);
      else if (e.key === 'Home') this.setWidth(DEFAULT_SIDEBAR_WIDTH);
      else return;
      e.preventDefault();
      this.store();
    });
    handle.addEventListener('dblclick', () => {
      this.setWidth(DEFAULT_SIDEBAR_WIDTH);
      this.store();
    });
  }
}

function setLabel(el: HTMLElement, text: string): void {
  if (el.textContent !== text) el.textContent = text;
}
