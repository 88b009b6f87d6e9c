import { convertLegacyNoteId, createNoteId } from '../store/note-id';
import type { Note, NoteStore, NoteSummary, Snapshot } from '../store/note-store';
import type { TextOperation } from '../sync/operation';
import type { RemoteCursor } from '../editor/view-port';
import { notePreview, noteTags, noteTitle } from '../store/note-text';
import { ActionMenu, type MenuItem } from './action-menu';
import { h, setText } from './dom';
import { Drafts, type ListedDraft } from './drafts';
import type { CaretPosition, ShellEditor, ShellEditorFactory, ShellEditorSnapshot } from './editor-surface';
import { EditorMenus } from './editor-menus';
import { buildHistoryPane, type HistoryEntry } from './history-pane';
import { buildShell, NARROW_QUERY, safeGet, safeSet, SidebarControl, type ShellElements } from './layout';
import { buildListView, upsertEntry, type CacheEntry, type ListEntry } from './list-model';
import { NotesList } from './notes-list';
import { StoredPins, type PinSet } from './pins';
import { SaveLoop } from './save-loop';
import { type MirrorHost, startMirrorPane } from './mirror-pane';
import { SettingsPanel } from './settings-panel';
import { noteScope, preferenceScope, readSyncConfig, storageOrigin, type SyncConfig } from './sync-config';
import type { Timers } from './timers';
import { Toast } from './toast';
import { WarningBar } from './warning-bar';

export const FATAL_START_MESSAGE = 'Could not open your vault. Check browser storage and reload. Do not clear site data.';
export const ACTIVE_NOTE_KEY = 'zelvaquip:activeNote:v2';
export const NOT_SAVED_WARNING = 'Not saved — retry or copy your text before leaving';
export const APP_NAME = 'Zelva Quip';

/** Written once into a new local vault. */
export const WELCOME_NOTE =
  [
    '# Welcome to Zelva Quip',
    '',
    'This is your first note. Edit it here, or start a new one from **Notes**.',
    '',
    '## Try it out',
    '',
    '- [ ] Type "/" on a new line to add a list or table',
    '- [ ] Hold a word on your phone to select and copy it',
    '- [ ] Type [[ to link another note',
    '',
    'Your notes are saved on this device. Sign in to open a separate, synced notebook.',
  ].join('\n') + '\n';

const TYPING_MS = 1400;
const UNDO_TOAST_MS = 5000;
const BACK_LIMIT = 50;
const REFRESH_READS = 8;


/** Callbacks the shell gives the sync client. */
export interface ShellSyncCallbacks {
  onStatusChange(status: string, message?: string): void;
  onRemoteChanges(ids: string[]): void;
  isDirty(id: string): boolean;
  editorText(id: string): string | undefined;
  onRemoteCursors(list: RemoteCursor[]): void;
  /** Applies another device's edit to the open note; false when it does not fit. */
  onRemoteOp(id: string, operation: TextOperation, expectedText: string): boolean;
  onPreferences(preferences: unknown): void;
}

/** The sync client as the shell drives it. */
export interface ShellSyncClient {
  start(): void;
  syncNow(): Promise<void>;
  isLive(): boolean;
  hasSyncedNote(id: string): boolean;
  confirmedRevision(id: string, text: string): number | undefined | null;
  editorSaved(note: Note): Promise<void>;
  deleteNote(id: string): Promise<void>;
  history(): Promise<Snapshot[]>;
  sendLocalOp?(id: string, operation: TextOperation): void;
  sendPresence?(id: string, line: number, col: number, mode: string): void;
}

export interface SyncStartOptions {
  serverUrl: string;
  storageOrigin: string;
  vaultKey: string;
  token: string;
  pollIntervalMs: number;
}

/** A change the folder mirror made to the vault. */
export interface MirrorChange {
  scope: string;
  changedIds: string[];
}

/** Everything the page start needs from the platform; tests pass their own. */
export interface AppEnvironment {
  storage: Storage;
  timers: Timers;
  nativeShell: boolean;
  createNoteStore(scope: string): NoteStore;
  createEditor: ShellEditorFactory;
  writeClipboard(text: string): Promise<void>;
  matchMedia(query: string): MediaQueryList;
  /** Starts cloud sync for a configured account; absent until sync is available. */
  createSyncClient?: (store: NoteStore, options: SyncStartOptions, callbacks: ShellSyncCallbacks) => ShellSyncClient;
  /** Subscribes to the folder mirror's changes; absent outside the desktop shell. */
  onMirrorChanged?: (handler: (change: MirrorChange) => void) => () => void;
  /** The native folder mirror for the Storage settings; absent outside the desktop shell. */
  mirror?: MirrorHost;
  /** Inside the Android host. */
  android?: boolean;
  /** Calls back once the desktop shell reports a hidden title bar (macOS). */
  whenTitleBarReady?: (callback: () => void) => void;
  /** Called right after the theme is put on the document (the Android host colours its bars). */
  themeApplied?: () => void;
  /** Receives account preferences from sync (preferences and pins). */
  onPreferences?: (preferences: unknown, client: ShellSyncClient) => void;
  /** Opens the quick dialog in a mode; absent until it exists. */
  quickOpen?: (app: App, mode: 'notes' | 'actions') => void;
}

interface ViewMemory {
  cursor: CaretPosition;
  scroll: number;
}

/**
 * The running app shell: owns the store, the notes list, the active note and
 * the operations that open, create, delete and copy notes. Every await that
 * touches a store is followed by a check that the store, list and dirty state
 * are still the ones the step started with.
 */
export class App {
  readonly els: ShellElements;
  readonly toast: Toast;
  readonly warning = new WarningBar();
  readonly settings: SettingsPanel;
  readonly scope: string;
  store: NoteStore;
  list: ListEntry[] = [];
  readonly cache = new Map<string, CacheEntry>();
  activeId = '';
  unsavedNew = false;
  tagFilter: string | null = null;
  tagsOn: boolean;
  listStylePreview: boolean;
  /**
   * The store is a folder of Markdown files picked in the browser: sync, pins
   * and drafts are off. Only the folder switch turns it on, one way.
   */
  readonly folderMode: boolean = false;
  /** Tag to listed-note count, as of the last render. */
  private tagCounts = new Map<string, number>();
  readonly backStack: string[] = [];
  readonly forwardStack: string[] = [];
  private readonly viewMemory = new Map<string, ViewMemory>();
  private readonly notesList: NotesList;
  private readonly menu: ActionMenu;
  private readonly sidebar: SidebarControl;
  private readonly saveLoop: SaveLoop<Note>;
  private readonly drafts: Drafts;
  private readonly pins: PinSet;
  private editor!: ShellEditor;
  private lastSeenVersion = -1;
  private vimOn = false;
  private menus: EditorMenus | null = null;
  private readonly vimBadge = h('button', { class: 'zelvaquip-vim-badge', type: 'button', title: 'Tap to toggle Normal / Insert mode' });
  private readonly vimExtra = h('span', { class: 'zelvaquip-vim-extra' });
  private programmatic = false;
  private typingTimer: unknown = null;
  private refreshing: Promise<void> | null = null;
  private refreshAgain = false;
  /** Raised by every open or new note asked for; a step that finds it raised after an await was overtaken. */
  private navigation = 0;
  private sync: ShellSyncClient | null = null;
  private remoteCursors: RemoteCursor[] = [];
  private readonly narrow: MediaQueryList;

  constructor(
    private readonly root: HTMLElement,
    private readonly env: AppEnvironment,
    private readonly config: SyncConfig | null,
  ) {
    const storage = env.storage;
    this.scope = noteScope(config, env.nativeShell);
    const prefScope = preferenceScope(config, env.nativeShell);
    this.store = env.createNoteStore(this.scope);
    this.narrow = env.matchMedia(NARROW_QUERY);
    this.tagsOn = safeGet(storage, 'zelvaquip:tags:v1') !== '0';
    const style = safeGet(storage, 'zelvaquip:sidebarStyle:v1');
    this.listStylePreview = style ? style === 'preview' : this.narrow.matches;
    this.els = buildShell();
    this.toast = new Toast(env.timers);
    this.menu = new ActionMenu(this.els.overlays);
    this.settings = new SettingsPanel((open) => {
      if (open) {
        this.els.sidebar.inert = true;
        this.els.main.inert = true;
      } else {
        // Back to whatever the sidebar state makes inert.
        this.sidebar.setOpen(this.sidebar.open);
      }
    });
    this.pins = new StoredPins(storage, this.scope, config ? prefScope : '', config?.vaultKey ?? '', () => this.renderList());
    this.drafts = new Drafts(storage, this.scope, createNoteId(env.timers.now()), config?.vaultKey ?? '');
    this.notesList = new NotesList({
      open: (id) => void this.openNote(id, true, true),
      actions: (id, button) => this.showNoteActions(id, button),
      leaveTop: () => this.els.search.focus(),
      longPress: (id, row) => this.showNoteActions(id, row.querySelector<HTMLElement>('.zelvaquip-row-actions') ?? row),
      useLongPress: (e) => e.pointerType === 'touch' || this.narrow.matches,
    });
    this.sidebar = new SidebarControl(this.els, storage, () => this.narrow.matches, () => undefined);
    this.saveLoop = new SaveLoop<Note>({
      timers: env.timers,
      getText: () => this.editor.getText(),
      write: (text) => this.writeActive(text),
      written: (record, text, stillDirty) => this.afterWrite(record, text, stillDirty),
      succeeded: () => this.afterSave(),
      failed: () => this.saveFailed(),
    });
    this.warning.setRetry(() => {
      if (!this.saveLoop.dirty) return false;
      void this.save();
      return true;
    });
  }

  // ---- start -------------------------------------------------------------

  /** Lists the notes, picks the active one, builds the shell and mounts the editor. */
  async start(): Promise<void> {
    const env = this.env;
    const theme = safeGet(env.storage, 'zelvaquip:theme:v2') ?? (env.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light');
    document.documentElement.dataset.theme = theme;
    env.themeApplied?.();
    document.documentElement.dataset.font = safeGet(env.storage, 'zelvaquip:font:v2') ?? 'lexend';
    document.documentElement.dataset.uiFont = safeGet(env.storage, 'zelvaquip:uiFont:v1') ?? 'lexend';

    const vaultKey = this.config?.vaultKey ?? '';
    const remembered = safeGet(env.storage, ACTIVE_NOTE_KEY + this.scope);
    const rememberedId = remembered ? convertLegacyNoteId(vaultKey, remembered) : '';
    const list = await this.store.listNotes();
    let text = '';
    if (list.length > 0) {
      this.list = list.map(summary);
      const chosen = this.list.some((e) => e.id === rememberedId) ? rememberedId : this.list[0].id;
      // A note deleted after the listing (the folder mirror imports at launch too) is left out, not fatal.
      let note: Note | null = null;
      for (const id of [chosen, ...this.list.map((e) => e.id).filter((id) => id !== chosen)]) {
        note = await this.store.readNote(id);
        if (note) break;
        this.list = this.list.filter((e) => e.id !== id);
      }
      if (!note) throw new Error('Could not load note');
      this.activeId = note.id;
      this.cacheNote(note);
      text = note.content;
    } else if (this.config) {
      this.activeId = createNoteId(env.timers.now());
      this.unsavedNew = true;
    } else {
      const note = await this.store.writeNote(createNoteId(env.timers.now()), WELCOME_NOTE);
      this.cacheNote(note);
      this.list = [summary(note)];
      this.activeId = note.id;
      text = note.content;
    }
    if (!this.unsavedNew) this.rememberActive();

    this.root.replaceChildren(this.els.root);
    this.els.warningSlot.appendChild(this.warning.el);
    this.els.listScroller.appendChild(this.notesList.el);
    this.els.overlays.append(this.settings.el, this.toast.el);
    this.els.root.classList.toggle('zelvaquip-sidebar-preview', this.listStylePreview);
    this.els.root.classList.toggle('zelvaquip-android', !!env.android);
    env.whenTitleBarReady?.(() => this.els.root.classList.add('zelvaquip-mac'));
    this.wireShell();
    this.sidebar.setOpen(this.sidebar.initialOpen());
    this.registerHistoryPane();

    const viewPref = safeGet(env.storage, 'zelvaquip:viewMode:v2');
    const vim = safeGet(env.storage, 'zelvaquip:vim');
    // Vim keys are opt-in: the editor's modal keys know only insert and normal mode, so starting
    // a new user in normal mode would swallow their typing with no motions to make up for it.
    const vimOn = vim === '1';
    this.vimOn = vimOn;
    this.vimBadge.addEventListener('click', () => {
      const mode = this.editor.getSnapshot().vim?.mode;
      this.editor.setVimMode?.(mode === 'normal' ? 'insert' : 'normal');
      this.editor.focus();
    });
    this.els.vimGroup.append(this.vimBadge, this.vimExtra);
    this.els.root.classList.toggle('zelvaquip-mode-source', viewPref === 'source' || viewPref === 'split');
    this.editor = env.createEditor({
      initialText: text,
      viewMode: viewPref === 'source' || viewPref === 'split' ? 'source' : 'hybrid',
      initialVimMode: vimOn ? 'normal' : 'insert',
      vimEnabled: vimOn,
      getLinkCandidates: () => this.list.map((e) => ({ id: e.id, title: e.title })),
      onOpenWikiLink: (target) => void this.openByLink(target),
      onClickTag: (tag) => this.filterByTag(tag),
      onJumpHistory: (direction) => void (direction === 'back' ? this.back() : this.forward()),
      onLocalOp: (operation) => this.sync?.sendLocalOp?.(this.activeId, operation),
      onCursorMove: (position, mode) => this.sync?.sendPresence?.(this.activeId, position.line, position.col, mode),
      onChange: (snapshot) => this.onEditorChange(snapshot),
    });
    this.lastSeenVersion = this.editor.getSnapshot().version;
    const editor = this.editor;
    this.menus = new EditorMenus(
      this.els.page,
      this.els.editorHost,
      { slash: (i) => editor.executeSlashItem?.(i), link: (i) => editor.executeWikiItem?.(i) },
      (id) => this.cache.get(id)?.preview ?? '',
    );
    this.editor.mount(this.els.editorHost);
    this.renderList();
    // Filling the cache reads every note; let the first frame show the note before that starts.
    requestAnimationFrame(() => this.env.timers.setTimeout(() => void this.refreshCache(), 0));
    if (!this.narrow.matches) this.editor.focus();
    this.refreshDraftIndicator();

    if (env.onMirrorChanged) env.onMirrorChanged((change) => void this.onMirrorChanged(change));
    if (env.mirror) void startMirrorPane(this.settings, env.mirror, this.scope, { toast: (m) => this.toast.show(m), warn: (m) => this.warning.show(m) });
    if (this.config) this.startSync(this.config);
    else this.setSyncIndicator('Sign in to sync', null);
  }

  private startSync(config: SyncConfig): void {
    if (!this.env.createSyncClient) {
      this.setSyncIndicator('Disconnected', 'disconnected');
      return;
    }
    this.setSyncIndicator('Connecting…', 'syncing');
    this.sync = this.env.createSyncClient(
      this.store,
      { serverUrl: config.serverUrl, storageOrigin: storageOrigin(config.serverUrl, this.env.nativeShell), vaultKey: config.vaultKey, token: config.token, pollIntervalMs: 12000 },
      {
        onStatusChange: (status, message) => this.setSyncIndicator(syncLabel(status) + (message ? ' — ' + message : ''), status),
        onRemoteChanges: (ids) => void this.onExternalChanges(ids, false),
        isDirty: (id) => this.folderMode || (this.saveLoop.dirty && id === this.activeId),
        editorText: (id) => (id === this.activeId ? this.editor.getText() : undefined),
        onRemoteCursors: (list) => {
          this.remoteCursors = list;
          this.showRemoteCursors();
        },
        onRemoteOp: (id, operation, expected) => {
          if (this.folderMode || id !== this.activeId || !this.editor.applyRemoteOp) return false;
          if (this.editor.getText() !== expected) return false;
          this.editor.applyRemoteOp(operation);
          return true;
        },
        onPreferences: (preferences) => {
          if (this.sync) this.env.onPreferences?.(preferences, this.sync);
        },
      },
    );
    this.sync.start();
  }

  private setSyncIndicator(text: string, status: string | null): void {
    setText(this.els.syncIndicator, text);
    if (status) this.els.syncIndicator.dataset.status = status;
    else delete this.els.syncIndicator.dataset.status;
  }

  // ---- wiring ------------------------------------------------------------

  private wireShell(): void {
    const els = this.els;
    els.newNote.addEventListener('click', () => void this.newNote('', undefined, true));
    this.notesList.followScroll(els.listScroller);
    els.search.addEventListener('input', () => {
      els.listScroller.scrollTop = 0;
      this.notesList.resetWindow();
      this.renderList();
    });
    els.search.addEventListener('keydown', (e) => this.onSearchKey(e));
    els.clearSearch.addEventListener('click', () => {
      els.search.value = '';
      this.renderList();
      els.search.focus();
    });
    els.tagTrigger.addEventListener('click', () => this.showTagMenu());
    els.clearTag.addEventListener('click', () => {
      this.tagFilter = null;
      this.renderList();
      els.tagTrigger.focus();
    });
    els.settings.addEventListener('click', () => this.settings.open());
    els.toggle.addEventListener('click', () => this.toggleNotes());
    els.noteActions.hidden = !this.env.quickOpen;
    els.noteActions.addEventListener('click', () => this.env.quickOpen?.(this, 'actions'));
    const focusFromCanvas = (e: PointerEvent) => {
      if (e.target === els.page || e.target === els.scroller) {
        e.preventDefault();
        this.editor.focus();
      }
    };
    els.scroller.addEventListener('pointerdown', focusFromCanvas);
    window.addEventListener('keydown', (e) => this.onWindowKey(e));
    window.addEventListener('popstate', () => {
      if (!this.narrow.matches) return;
      const open = !isEditorEntry();
      if (open === this.sidebar.open) return;
      if (open) this.rememberView();
      this.sidebar.setOpen(open);
      if (open) (this.notesList.rowButton(this.activeId) ?? els.newNote).focus();
    });
    this.narrow.addEventListener('change', () => {
      if (!safeGet(this.env.storage, 'zelvaquip:sidebarStyle:v1')) {
        this.listStylePreview = this.narrow.matches;
        els.root.classList.toggle('zelvaquip-sidebar-preview', this.listStylePreview);
        this.renderList();
      }
      this.sidebar.setOpen(this.sidebar.initialOpen());
    });
    window.addEventListener('beforeunload', (e) => {
      if (!this.saveLoop.dirty || this.folderMode) return;
      this.drafts.write(this.activeId, this.editor.getText(), this.env.timers.now());
      e.preventDefault();
      e.returnValue = '';
    });
    window.addEventListener('pagehide', () => this.putAway());
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') this.putAway();
    });
  }

  /** The page is being hidden or discarded: keep a copy, then try to save. */
  private putAway(): void {
    if (!this.saveLoop.dirty || this.folderMode) return;
    this.drafts.write(this.activeId, this.editor.getText(), this.env.timers.now());
    void this.save();
  }

  private onSearchKey(e: KeyboardEvent): void {
    if (e.isComposing) return;
    const els = this.els;
    if (e.key === 'Enter') {
      e.preventDefault();
      const first = this.notesList.firstId();
      if (first) void this.openNote(first, true, true);
    } else if (e.key === 'ArrowDown') {
      if (this.notesList.focusFirst()) e.preventDefault();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      if (els.search.value) {
        els.search.value = '';
        this.renderList();
      } else if (this.tagFilter != null) {
        this.tagFilter = null;
        this.renderList();
      } else if (this.narrow.matches) {
        els.search.blur();
      } else {
        this.editor.focus();
      }
    }
  }

  private onWindowKey(e: KeyboardEvent): void {
    if (e.defaultPrevented) return;
    if (this.menu.open) return;
    if (e.key === 'Escape' && this.settings.isOpen && !e.isComposing) {
      e.preventDefault();
      this.settings.close();
      return;
    }
    const mod = e.metaKey || e.ctrlKey;
    if (!mod || e.altKey || e.isComposing) return;
    const key = e.key.toLowerCase();
    if ((key === 'n' || key === 'p' || key === 'k') && !e.repeat) {
      if (this.settings.isOpen) this.settings.close();
      if (key === 'n' && !e.shiftKey) {
        e.preventDefault();
        void this.newNote('', undefined, true);
      } else if (this.env.quickOpen) {
        e.preventDefault();
        this.env.quickOpen(this, key === 'p' && !e.shiftKey ? 'notes' : 'actions');
      }
      return;
    }
    if (e.key === ',') {
      e.preventDefault();
      if (this.settings.isOpen) this.settings.close();
      else this.settings.open();
      return;
    }
    if (this.settings.isOpen) return;
    if (e.key === '\\') {
      e.preventDefault();
      this.toggleNotes();
    } else if (key === 'f' && e.shiftKey) {
      e.preventDefault();
      if (!this.sidebar.open) this.sidebar.setOpen(true);
      this.els.search.focus();
      this.els.search.select();
    }
  }

  /** The top bar's toggle and mod+backslash. */
  toggleNotes(): void {
    if (!this.narrow.matches) {
      this.sidebar.toggleWide();
      this.editor.focus();
    } else if (this.sidebar.open) {
      this.revealEditor();
    } else if (isEditorEntry()) {
      history.back();
    } else {
      this.sidebar.setOpen(true);
    }
  }

  /** Narrow layout with the notes page shown: push the editor page. */
  revealEditor(): void {
    if (!this.narrow.matches || !this.sidebar.open) return;
    history.pushState({ ...(history.state as object | null), zelvaquipEditor: true }, '');
    this.sidebar.setOpen(false);
  }

  private revealOrFocus(reveal: boolean): void {
    if (reveal) this.revealEditor();
    if (!this.narrow.matches || !this.sidebar.open) this.editor.focus();
  }

  // ---- editor changes and saving ----------------------------------------

  private onEditorChange(snapshot: ShellEditorSnapshot): void {
    this.updateStatus(snapshot);
    if (!this.editor || this.programmatic || snapshot.version === this.lastSeenVersion) return;
    this.lastSeenVersion = snapshot.version;
    const root = this.els.root;
    root.classList.add('zelvaquip-typing');
    if (this.typingTimer != null) this.env.timers.clearTimeout(this.typingTimer);
    this.typingTimer = this.env.timers.setTimeout(() => {
      this.typingTimer = null;
      root.classList.remove('zelvaquip-typing');
    }, TYPING_MS);
    if (this.unsavedNew) {
      this.clearSearchAndFilter();
      this.els.listScroller.scrollTop = 0;
      void this.saveLoop.editedNow();
    } else {
      this.saveLoop.edited();
    }
  }

  private updateStatus(snapshot: ShellEditorSnapshot): void {
    this.menus?.update(snapshot.slash, snapshot.wiki);
    const vim = snapshot.vim;
    this.els.vimGroup.hidden = !this.vimOn || !vim;
    if (vim && this.vimOn) {
      const badge = this.vimBadge;
      setText(badge, vim.mode === 'visual-line' ? 'v-line' : vim.mode);
      badge.dataset.mode = vim.mode;
      setText(this.vimExtra, vim.mode === 'search' ? '/' + vim.searchQuery : vim.pendingKeys || vim.statusMessage);
    }
    const { words, characters, readingMinutes } = snapshot.stats;
    setText(this.els.wordCount, `${words} ${words === 1 ? 'word' : 'words'}`);
    this.els.wordCount.title = `${characters} characters · ${readingMinutes} min read`;
    this.els.page.classList.toggle('zelvaquip-empty', characters === 0);
  }

  /** Sets the editor's text without it counting as an edit. */
  private setEditorText(text: string, cursor?: CaretPosition): void {
    this.programmatic = true;
    try {
      this.editor.setText(text, cursor);
    } finally {
      this.programmatic = false;
    }
    this.lastSeenVersion = this.editor.getSnapshot().version;
  }

  private replaceEditorText(text: string): void {
    this.programmatic = true;
    try {
      this.editor.replaceTextPreservingCursor(text);
    } finally {
      this.programmatic = false;
    }
    this.lastSeenVersion = this.editor.getSnapshot().version;
  }

  /** True when everything typed so far is stored. */
  save(): Promise<boolean> {
    return this.saveLoop.save();
  }

  get dirty(): boolean {
    return this.saveLoop.dirty;
  }

  private writeActive(text: string): Promise<Note> {
    const id = this.activeId;
    const confirmed = this.sync?.confirmedRevision(id, text) ?? undefined;
    return this.store.writeNote(id, text, false, confirmed);
  }

  private afterWrite(record: Note, text: string, stillDirty: boolean): void {
    if (record.id === this.activeId && this.unsavedNew) {
      this.unsavedNew = false;
      if (!this.folderMode) this.rememberActive();
    }
    this.cache.set(record.id, { rev: record.rev, updatedAt: record.updatedAt, content: text, preview: notePreview(text), tags: noteTags(text) });
    this.list = upsertEntry(this.list, summary(record));
    this.renderList();
    if (!stillDirty && this.sync) void this.sync.editorSaved(record).catch(() => undefined);
  }

  private afterSave(): void {
    this.drafts.clearOwn();
    this.warning.hide();
    const sync = this.sync;
    if (sync && !(sync.isLive() && sync.hasSyncedNote(this.activeId))) void sync.syncNow().catch(() => undefined);
  }

  private saveFailed(): void {
    if (!this.folderMode) this.drafts.write(this.activeId, this.editor.getText(), this.env.timers.now());
    this.warning.show(NOT_SAVED_WARNING);
    this.refreshDraftIndicator();
  }

  // ---- the notes list ---------------------------------------------------

  /** Rebuilds what the list shows from list, cache, search and tag filter; rows are kept. */
  renderList(): void {
    const query = this.els.search.value.trim().toLowerCase();
    const view = buildListView(this.list, this.cache, {
      query,
      tagFilter: this.tagFilter,
      tagsOn: this.tagsOn,
      isPinned: (id) => !this.folderMode && this.pins.has(id),
      previewStyle: this.listStylePreview,
    });
    this.tagFilter = view.tagFilter;
    this.notesList.render(view.items, this.activeId, query);
    const active = this.list.find((e) => e.id === this.activeId);
    document.title = active && active.title ? `${active.title} — ${APP_NAME}` : APP_NAME;
    this.els.clearSearch.hidden = this.els.search.value === '';
    const hasTags = this.tagsOn && view.tagCounts.size > 0;
    this.els.tagTrigger.hidden = !hasTags;
    setText(this.els.tagTrigger, this.tagFilter != null ? '#' + this.tagFilter : 'Tags');
    this.els.tagTrigger.title = this.tagFilter != null ? 'Change filter · #' + this.tagFilter : 'Filter by tag';
    this.els.clearTag.hidden = this.tagFilter == null;
    this.tagCounts = view.tagCounts;
  }

  private clearSearchAndFilter(): void {
    const changed = this.els.search.value !== '' || this.tagFilter != null;
    this.els.search.value = '';
    this.tagFilter = null;
    if (changed) this.renderList();
  }

  private filterByTag(tag: string): void {
    if (!this.tagsOn) {
      this.tagsOn = true;
      safeSet(this.env.storage, 'zelvaquip:tags:v1', '1');
    }
    if (!this.sidebar.open) this.sidebar.setOpen(true);
    this.els.search.value = '';
    this.tagFilter = this.tagFilter === tag ? null : tag;
    this.renderList();
  }

  private showTagMenu(): void {
    const tags = [...this.tagCounts.entries()].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
    this.menu.show({
      title: 'Filter by tag',
      opener: this.els.tagTrigger,
      sheet: this.narrow.matches,
      items: tags.map(([tag, count]) => ({
        label: '#' + tag,
        detail: String(count),
        pressed: tag === this.tagFilter,
        run: () => {
          this.tagFilter = tag === this.tagFilter ? null : tag;
          this.renderList();
        },
      })),
    });
  }

  private showNoteActions(id: string, opener: HTMLElement): void {
    const entry = this.list.find((e) => e.id === id);
    const title = entry?.title || 'Untitled';
    const items: MenuItem[] = [];
    if (!this.folderMode) {
      const pinned = this.pins.has(id);
      items.push({
        label: pinned ? 'Unpin note' : 'Pin note',
        run: () => {
          if (this.pins.has(id) === pinned) this.pins.toggle(id);
        },
      });
    }
    items.push({ label: 'Copy Markdown', run: () => void this.copyNote(id) });
    items.push({ label: 'Move to trash', danger: true, run: () => void this.deleteNote(id) });
    this.menu.show({ title, items, opener, sheet: this.narrow.matches });
  }

  /**
   * Fills the cache for listed notes whose rev or time changed. One refresh
   * at a time; a refresh asked for meanwhile runs once more afterwards.
   */
  refreshCache(): Promise<void> {
    if (this.refreshing) {
      this.refreshAgain = true;
      return this.refreshing;
    }
    const run = (async () => {
      try {
        do {
          this.refreshAgain = false;
          await this.refreshOnce();
        } while (this.refreshAgain);
      } finally {
        this.refreshing = null;
      }
    })();
    this.refreshing = run;
    return run;
  }

  private async refreshOnce(): Promise<void> {
    const store = this.store;
    const list = this.list;
    const stale = list.filter((e) => {
      const c = this.cache.get(e.id);
      return !c || c.rev !== e.rev || c.updatedAt !== e.updatedAt;
    });
    let stored = false;
    const failed: string[] = [];
    let next = 0;
    // A few reads in flight at once: the store answers them in parallel,
    // which fills a large vault's cache several times faster than one by one.
    const worker = async () => {
      while (next < stale.length) {
        if (this.store !== store || this.list !== list) {
          this.refreshAgain = true;
          return;
        }
        const entry = stale[next++];
        let note: Note | null;
        try {
          note = await store.readNote(entry.id);
        } catch {
          failed.push(entry.id);
          continue;
        }
        // A note deleted meanwhile is simply skipped; the next listing drops it.
        if (!note) continue;
        // A save while the read was in flight may have cached newer text.
        if (this.store !== store || this.list !== list) {
          this.refreshAgain = true;
          return;
        }
        if (note.rev === entry.rev && note.updatedAt === entry.updatedAt) {
          this.cacheNote(note);
          stored = true;
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(REFRESH_READS, stale.length) }, worker));
    if (failed.length && this.store === store) {
      // A read that failed because the note is gone is no failure either.
      let live: Set<string> | null = null;
      try {
        live = new Set((await store.listNotes()).map((s) => s.id));
      } catch {
        live = null;
      }
      if (!live || failed.some((id) => live.has(id))) this.warning.show('Some notes could not be searched. Try again.');
    }
    if (stored) this.renderList();
  }

  private cacheNote(note: Note): void {
    this.cache.set(note.id, { rev: note.rev, updatedAt: note.updatedAt, content: note.content, preview: notePreview(note.content), tags: noteTags(note.content) });
  }

  // ---- note operations --------------------------------------------------

  /** Shows another note, saving the current one first. */
  async openNote(id: string, recordHistory = true, reveal = false): Promise<void> {
    const asked = ++this.navigation;
    if (id === this.activeId) {
      this.revealOrFocus(reveal);
      return;
    }
    if (recordHistory && this.activeId && !this.unsavedNew) this.pushBack(this.activeId);
    if (!(await this.save()) || asked !== this.navigation) return;
    const store = this.store;
    let note: Note | null;
    try {
      note = await store.readNote(id);
    } catch {
      this.warning.show('Could not read note.');
      return;
    }
    if (!note || this.saveLoop.dirty || this.store !== store || asked !== this.navigation) return;
    this.rememberView();
    this.cacheNote(note);
    this.unsavedNew = false;
    this.activeId = id;
    if (!this.folderMode) this.rememberActive();
    const memory = this.viewMemory.get(id);
    this.setEditorText(note.content, memory?.cursor);
    this.showRemoteCursors();
    if (!(this.narrow.matches && this.sidebar.open)) this.els.scroller.scrollTop = memory?.scroll ?? 0;
    this.renderList();
    this.revealOrFocus(reveal);
  }

  /** Opens the note a wiki link names, or creates it. */
  async openByLink(target: string): Promise<void> {
    const trimmed = target.trim();
    if (!trimmed) return;
    const lower = trimmed.toLowerCase();
    const bare = lower.endsWith('.md') ? lower.slice(0, -3) : lower;
    const found = this.list.find((e) => {
      const t = e.title.toLowerCase();
      return e.id === lower || t === lower || t === bare;
    });
    if (found) {
      await this.openNote(found.id);
      return;
    }
    this.pushBack(this.activeId);
    await this.newNote(trimmed);
  }

  back(): Promise<void> {
    return this.jump(this.backStack, this.forwardStack);
  }

  forward(): Promise<void> {
    return this.jump(this.forwardStack, this.backStack);
  }

  private async jump(from: string[], to: string[]): Promise<void> {
    // Notes deleted since they were visited are stepped over, not opened in vain.
    let id = from.pop();
    while (id !== undefined && !this.list.some((e) => e.id === id)) id = from.pop();
    if (id === undefined) return;
    to.push(this.activeId);
    await this.openNote(id, false);
  }

  private pushBack(id: string): void {
    this.backStack.push(id);
    if (this.backStack.length > BACK_LIMIT) this.backStack.shift();
    this.forwardStack.length = 0;
  }

  /** Creates a note; without title and content starts an unsaved empty one. False when nothing was created. */
  async newNote(title = '', content?: string, reveal = false): Promise<boolean> {
    const asked = ++this.navigation;
    if (this.saveLoop.dirty || this.saveLoop.saving) {
      if (!(await this.save())) return false;
    }
    const name = title.trim();
    const id = createNoteId(this.env.timers.now());
    const text = content ?? (name ? `# ${name}\n\n` : '');
    if (!name && !text && !this.folderMode) {
      if (asked !== this.navigation) return false;
      this.rememberView();
      this.unsavedNew = true;
      this.activeId = id;
      this.setEditorText('');
      this.editor.setRemoteCursors?.([]);
      this.editor.setVimMode?.('insert');
      this.els.scroller.scrollTop = 0;
      this.renderList();
      this.revealOrFocus(reveal);
      return true;
    }
    const store = this.store;
    let note: Note;
    try {
      note = await store.writeNote(id, text);
    } catch {
      this.warning.show('Could not create note. Check storage.');
      return false;
    }
    if (this.store !== store) return false;
    this.cacheNote(note);
    // Created either way; shown only when nothing was typed or asked for meanwhile.
    if (this.saveLoop.dirty || asked !== this.navigation) {
      this.list = upsertEntry(this.list, summary(note));
      this.renderList();
      return true;
    }
    this.clearSearchAndFilter();
    this.els.listScroller.scrollTop = 0;
    this.rememberView();
    this.unsavedNew = false;
    this.activeId = note.id;
    if (!this.folderMode) this.rememberActive();
    this.list = upsertEntry(this.list, summary(note));
    this.setEditorText(text, endOf(text));
    this.editor.setVimMode?.('insert');
    this.els.scroller.scrollTop = 0;
    this.renderList();
    this.revealOrFocus(reveal);
    return true;
  }

  /** A note's text: the editor's for the open note, else the stored one; null when unreadable. */
  private async noteContent(id: string): Promise<string | null> {
    if (id === this.activeId) return this.editor.getText();
    try {
      return (await this.store.readNote(id))?.content ?? null;
    } catch {
      return null;
    }
  }

  /** Moves a note to the trash and offers "Undo" (a new note with its text). */
  async deleteNote(id: string): Promise<void> {
    if (!(await this.save())) return;
    const text = await this.noteContent(id);
    try {
      if (this.sync) await this.sync.deleteNote(id);
      else await this.store.deleteNote(id);
    } catch {
      this.warning.show('Could not move note to Trash. Try again.');
      return;
    }
    this.list = this.list.filter((e) => e.id !== id);
    this.viewMemory.delete(id);
    this.cache.delete(id);
    this.renderList();
    // Typing during the deletion may have been saved just before the note was deleted.
    const kept = id === this.activeId ? this.editor.getText() : text;
    if (kept != null) {
      this.toast.show('Moved to trash', { label: 'Undo', run: () => void this.newNote('', kept, true) }, UNDO_TOAST_MS);
    }
    if (id === this.activeId && !this.saveLoop.dirty) {
      const first = this.list[0];
      if (first) await this.openNote(first.id, false);
      else await this.newNote();
    }
  }

  /** Puts a note's Markdown on the clipboard. */
  async copyNote(id: string): Promise<void> {
    const text = await this.noteContent(id);
    if (text == null) {
      this.warning.show('Could not read note.');
      return;
    }
    try {
      await this.env.writeClipboard(text);
      this.toast.show('Copied Markdown to clipboard');
    } catch {
      this.warning.show('Could not copy Markdown. Check clipboard permissions.');
    }
  }

  private showRemoteCursors(): void {
    this.editor.setRemoteCursors?.(this.remoteCursors.filter((c) => c.noteId === this.activeId));
  }

  private rememberActive(): void {
    safeSet(this.env.storage, ACTIVE_NOTE_KEY + this.scope, this.activeId);
  }

  private rememberView(): void {
    if (!this.activeId) return;
    this.viewMemory.set(this.activeId, { cursor: this.editor.getSnapshot().selection.head, scroll: this.els.scroller.scrollTop });
  }

  // ---- changes made elsewhere ------------------------------------------

  private async onMirrorChanged(change: MirrorChange): Promise<void> {
    if (change.scope !== this.scope || !change.changedIds?.length || this.folderMode) return;
    await this.onExternalChanges(change.changedIds, true);
    void this.sync?.syncNow().catch(() => undefined);
  }

  /** Another device or the mirror folder changed notes: list again and follow the open note. */
  private async onExternalChanges(ids: string[], readChanged: boolean): Promise<void> {
    if (this.folderMode) return;
    const store = this.store;
    const before = new Set(this.list);
    let listed: NoteSummary[];
    try {
      listed = await store.listNotes();
    } catch {
      return;
    }
    if (this.store !== store) return;
    this.list = keepChangesSince(listed.map(summary), before, this.list);
    if (readChanged) {
      for (const id of ids) {
        try {
          const note = await store.readNote(id);
          if (note) this.cacheNote(note);
          else this.cache.delete(id);
        } catch {
          // Left to the cache refresh below.
        }
      }
    }
    this.renderList();
    void this.refreshCache();
    if (this.saveLoop.dirty || this.unsavedNew) return;
    if (!this.list.some((e) => e.id === this.activeId)) {
      const first = this.list[0];
      if (first) await this.openNote(first.id, false);
      else if (ids.includes(this.activeId)) await this.newNote();
      return;
    }
    if (!ids.includes(this.activeId)) return;
    const id = this.activeId;
    const asked = this.editor.getText();
    let note: Note | null = null;
    try {
      note = await store.readNote(id);
    } catch {
      return;
    }
    // Typing saved while the read was in flight is newer than what the read found.
    const unchanged = !this.saveLoop.dirty && this.activeId === id && this.store === store && this.editor.getText() === asked;
    if (note && unchanged && asked !== note.content) this.replaceEditorText(note.content);
  }

  // ---- drafts and the history pane --------------------------------------

  /** Drafts of earlier pages in this scope (none in folder mode). */
  listDrafts(): { drafts: ListedDraft[]; unreadable: number } {
    if (this.folderMode) return { drafts: [], unreadable: 0 };
    return this.drafts.list();
  }

  /** Shows whether drafts of earlier pages wait in "Trash & history". */
  refreshDraftIndicator(): void {
    const any = this.listDrafts().drafts.length > 0;
    const label = any ? 'Settings · Unsaved drafts available' : 'Settings';
    this.els.settings.title = label;
    this.els.settings.setAttribute('aria-label', label);
    const dot = this.els.settings.querySelector<HTMLElement>('.zelvaquip-dot');
    if (dot) dot.hidden = !any;
    this.settings.setBadge('history', any ? 'Drafts' : null);
  }

  private registerHistoryPane(): void {
    let stop: (() => void) | null = null;
    const formatter = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });
    this.settings.register({
      id: 'history',
      label: 'Trash & history',
      build: (pane) => {
        const store = this.store;
        const sync = this.sync;
        stop = buildHistoryPane(pane, {
          listDrafts: () => this.listDrafts(),
          localHistory: store.history ? () => store.history!() : null,
          cloudHistory: sync ? () => sync.history() : null,
          titleOf: noteTitle,
          formatTime: (ms) => formatter.format(ms),
          restore: (entry, draft) => this.restore(entry, draft),
        });
      },
      leave: () => stop?.(),
    });
  }

  private async restore(entry: HistoryEntry, draft: ListedDraft | null): Promise<void> {
    if (!(await this.save())) throw new Error('not saved');
    if (!(await this.newNote('', entry.content))) throw new Error('not created');
    if (draft && this.drafts.removeIfUnchanged(draft)) this.refreshDraftIndicator();
    this.settings.close();
    this.revealOrFocus(true);
    this.toast.show('Restored as a new note');
  }

  /** The editor, for the parts of the shell that drive it. */
  get activeEditor(): ShellEditor {
    return this.editor;
  }
}

function summary(n: NoteSummary): ListEntry {
  return { id: n.id, title: n.title, rev: n.rev, updatedAt: n.updatedAt };
}

/**
 * A listing that was in flight while this page saved or deleted notes: the
 * entries written meanwhile (new entry objects in `now`) and the removals
 * (ids of `before` missing from `now`) are newer than the listing.
 */
function keepChangesSince(listed: ListEntry[], before: ReadonlySet<ListEntry>, now: readonly ListEntry[]): ListEntry[] {
  const nowIds = new Set(now.map((e) => e.id));
  const removed = new Set([...before].filter((e) => !nowIds.has(e.id)).map((e) => e.id));
  let next = removed.size ? listed.filter((e) => !removed.has(e.id)) : listed;
  // Overlapping listings make every entry new; a map keeps that linear in a large vault.
  const listedById = new Map(next.map((e) => [e.id, e]));
  for (const e of now) {
    if (before.has(e)) continue;
    const found = listedById.get(e.id);
    if (!found || found.rev < e.rev) next = upsertEntry(next, e);
  }
  return next;
}

function endOf(text: string): CaretPosition {
  const lines = text.split('\n');
  return { line: lines.length - 1, col: lines[lines.length - 1].length };
}

function isEditorEntry(): boolean {
  const state = history.state as Record<string, unknown> | null;
  return !!state && state.zelvaquipEditor === true;
}

function syncLabel(status: string): string {
  switch (status) {
    case 'disconnected':
      return 'Disconnected';
    case 'syncing':
      return 'Syncing…';
    case 'synced':
      return 'Synced';
    case 'offline':
      return 'Offline';
    case 'error':
      return 'Sync failed';
    default:
      return status;
  }
}

/**
 * Runs the page: reads the sync configuration, opens the scope's store and
 * builds the shell in root. Rejects when the vault cannot be opened; the
 * caller then shows FATAL_START_MESSAGE.
 */
export async function startApp(root: HTMLElement, env: AppEnvironment): Promise<App> {
  const config = readSyncConfig(env.storage);
  const app = new App(root, env, config);
  await app.start();
  return app;
}

/** Replaces the root's content with the message shown when the vault cannot be opened. */
export function showFatalStart(root: HTMLElement): void {
  root.replaceChildren(h('p', { class: 'zelvaquip-fatal', role: 'alert' }, FATAL_START_MESSAGE));
}
