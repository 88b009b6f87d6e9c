import type { ActionMenu, MenuItem } from './action-menu';
import { setText } from './dom';
import { buildListView, type CacheEntry, type ListEntry } from './list-model';
import { NotesList } from './notes-list';
import type { PinSet } from './pins';
import { listStylePreview, tagsOn, type Preferences } from './preferences';

export const APP_NAME = 'Zelva Quip';

/** The sidebar's elements the list controller drives. */
export interface ListElements {
  root: HTMLElement;
  search: HTMLInputElement;
  clearSearch: HTMLButtonElement;
  tagTrigger: HTMLButtonElement;
  clearTag: HTMLButtonElement;
  listScroller: HTMLElement;
  /** The heading that names the open note to readers. */
  topTitle?: HTMLElement;
}

/** The notes the list shows and what its rows do. */
export interface ListedNotes {
  readonly list: readonly ListEntry[];
  readonly cache: ReadonlyMap<string, CacheEntry>;
  readonly activeId: string;
  readonly folderMode: boolean;
  openNote(id: string, recordHistory?: boolean, reveal?: boolean): Promise<void>;
  copyNote(id: string): Promise<void>;
  deleteNote(id: string): Promise<void>;
}

export interface ListControllerHost {
  /** The current session. */
  notes(): ListedNotes;
  pins: PinSet;
  prefs: Preferences;
  menu: ActionMenu;
  narrow(): boolean;
  sidebarOpen(): boolean;
  openSidebar(): void;
  focusEditor(): void;
}

/**
 * The notes list with its search field, tag filter and row menus: turns the
 * session's list and cache into rows. Invariants: a render always reflects
 * the search text, tag filter and list style as they are now; a tag filter
 * whose tag no longer occurs (or with tags off) is dropped by the render.
 */
export class ListController {
  readonly view: NotesList;
  tagFilter: string | null = null;
  private tagsOn: boolean;
  private preview: boolean;
  /** Tag to listed-note count, as of the last render. */
  private tagCounts = new Map<string, number>();

  constructor(
    private readonly els: ListElements,
    private readonly host: ListControllerHost,
  ) {
    this.tagsOn = tagsOn(host.prefs);
    this.preview = listStylePreview(host.prefs, host.narrow());
    this.view = new NotesList({
      open: (id) => void host.notes().openNote(id, true, true),
      actions: (id, button) => this.showNoteActions(id, button),
      leaveTop: () => els.search.focus(),
      longPress: (id, row) => this.showNoteActions(id, row.querySelector<HTMLElement>('.zelvaquip-row-actions') ?? row),
      useLongPress: (e) => e.pointerType === 'touch' || host.narrow(),
    });
  }

  /** Puts the list into its scroller and listens to the sidebar's controls. */
  mount(): void {
    const els = this.els;
    els.listScroller.appendChild(this.view.el);
    els.root.classList.toggle('zelvaquip-sidebar-preview', this.preview);
    this.view.followScroll(els.listScroller);
    els.search.addEventListener('input', () => {
      els.listScroller.scrollTop = 0;
      this.view.resetWindow();
      this.render();
    });
    els.search.addEventListener('keydown', (e) => this.onSearchKey(e));
    els.clearSearch.addEventListener('click', () => {
      els.search.value = '';
      this.render();
      els.search.focus();
    });
    els.tagTrigger.addEventListener('click', () => this.showTagMenu());
    els.clearTag.addEventListener('click', () => {
      this.tagFilter = null;
      this.render();
      els.tagTrigger.focus();
    });
  }

  /** Rebuilds what the list shows from list, cache, search and tag filter; rows are kept. */
  render(): void {
    const els = this.els;
    const notes = this.host.notes();
    const query = els.search.value.trim().toLowerCase();
    const view = buildListView(notes.list, notes.cache, {
      query,
      tagFilter: this.tagFilter,
      tagsOn: this.tagsOn,
      isPinned: (id) => !notes.folderMode && this.host.pins.has(id),
      previewStyle: this.preview,
    });
    this.tagFilter = view.tagFilter;
    this.view.render(view.items, notes.activeId, query);
    const active = notes.list.find((e) => e.id === notes.activeId);
    document.title = active && active.title ? `${active.title} — ${APP_NAME}` : APP_NAME;
    if (els.topTitle) setText(els.topTitle, active?.title || 'Untitled');
    els.clearSearch.hidden = els.search.value === '';
    const hasTags = this.tagsOn && view.tagCounts.size > 0;
    els.tagTrigger.hidden = !hasTags;
    setText(els.tagTrigger, this.tagFilter != null ? '#' + this.tagFilter : 'Tags');
    els.tagTrigger.title = this.tagFilter != null ? 'Change filter · #' + this.tagFilter : 'Filter by tag';
    els.clearTag.hidden = this.tagFilter == null;
    this.tagCounts = view.tagCounts;
    this.rendered();
  }

  /** Set by the shell: runs after every render (the tags page follows the list). */
  rendered: () => void = () => undefined;

  /** Tag to note count as of the last render; empty while tags are off. */
  get tags(): ReadonlyMap<string, number> {
    return this.tagsOn ? this.tagCounts : new Map();
  }

  get tagsEnabled(): boolean {
    return this.tagsOn;
  }

  /** Shows the notes with a tag, the search cleared. */
  showTag(tag: string): void {
    this.els.search.value = '';
    this.tagFilter = tag;
    this.render();
  }

  clearSearchAndFilter(): void {
    const changed = this.els.search.value !== '' || this.tagFilter != null;
    this.els.search.value = '';
    this.tagFilter = null;
    if (changed) this.render();
  }

  toTop(): void {
    this.els.listScroller.scrollTop = 0;
  }

  /** A tag clicked in the editor: shows the notes carrying it (or drops that filter). */
  filterByTag(tag: string): void {
    if (!this.tagsOn) {
      this.tagsOn = true;
      this.host.prefs.set('tags', '1');
    }
    if (!this.host.sidebarOpen()) this.host.openSidebar();
    this.els.search.value = '';
    this.tagFilter = this.tagFilter === tag ? null : tag;
    this.render();
  }

  /** Rows with a preview line, or titles only. */
  setPreviewStyle(preview: boolean): void {
    this.preview = preview;
    this.els.root.classList.toggle('zelvaquip-sidebar-preview', preview);
    this.render();
  }

  /** Tags turned on or off; off drops the tag filter. */
  setTagsOn(on: boolean): void {
    this.tagsOn = on;
    if (!on) this.tagFilter = null;
    this.render();
  }

  rowButton(id: string): HTMLButtonElement | null {
    return this.view.rowButton(id);
  }

  private onSearchKey(e: KeyboardEvent): void {
    if (e.isComposing) return;
    const search = this.els.search;
    if (e.key === 'Enter') {
      e.preventDefault();
      const first = this.view.firstId();
      if (first) void this.host.notes().openNote(first, true, true);
    } else if (e.key === 'ArrowDown') {
      if (this.view.focusFirst()) e.preventDefault();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      if (search.value) {
        search.value = '';
        this.render();
      } else if (this.tagFilter != null) {
        this.tagFilter = null;
        this.render();
      } else if (this.host.narrow()) {
        search.blur();
      } else {
        this.host.focusEditor();
      }
    }
  }

  private showTagMenu(): void {
    const tags = [...this.tagCounts.entries()].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
    this.host.menu.show({
      title: 'Filter by tag',
      opener: this.els.tagTrigger,
      sheet: this.host.narrow(),
      items: tags.map(([tag, count]) => ({
        label: '#' + tag,
        detail: String(count),
        pressed: tag === this.tagFilter,
        run: () => {
          this.tagFilter = tag === this.tagFilter ? null : tag;
          this.render();
        },
      })),
    });
  }

  private showNoteActions(id: string, opener: HTMLElement): void {
    const notes = this.host.notes();
    const pins = this.host.pins;
    const entry = notes.list.find((e) => e.id === id);
    const title = entry?.title || 'Untitled';
    const items: MenuItem[] = [];
    if (!notes.folderMode) {
      const pinned = pins.has(id);
      items.push({
        label: pinned ? 'Unpin note' : 'Pin note',
        run: () => {
          if (pins.has(id) === pinned) pins.toggle(id);
        },
      });
    }
    items.push({ label: 'Copy Markdown', run: () => void this.host.notes().copyNote(id) });
    items.push({ label: 'Move to trash', danger: true, run: () => void this.host.notes().deleteNote(id) });
    this.host.menu.show({ title, items, opener, sheet: this.host.narrow() });
  }
}
