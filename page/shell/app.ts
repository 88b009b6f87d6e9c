import { convertLegacyNoteId, createNoteId } from '../store/note-id';
import type { NoteStore } from '../store/note-store';
import { ActionMenu } from './action-menu';
import { h } from './dom';
import { Drafts } from './drafts';
import { EditTracker } from './edit-tracker';
import type { ShellEditor, ShellEditorFactory, ShellEditorSnapshot } from './editor-surface';
import { EditorMenus } from './editor-menus';
import { buildShell, NARROW_QUERY, SidebarControl, type ShellElements } from './layout';
import { ListController } from './list-controller';
import { NoteCacheFiller } from './note-cache-filler';
import { NoteSaver } from './note-saver';
import { NoteSession, type MirrorChange, type SessionEditor, type SessionView } from './note-session';
import { Panes } from './panes';
import { StoredPins } from './pins';
import { editsSource, fontOf, LocalPreferences, themeOf, uiFontOf, vimOn } from './preferences';
import { SettingsPanel } from './settings-panel';
import { StatusBar } from './status-bar';
import { activeNoteKey, safeGet, safeSet } from './storage-keys';
import { noteScope, preferenceScope, readSyncConfig, storageOrigin, type SyncConfig } from './sync-config';
import { SyncLink, type ShellSyncClient, type SyncClientFactory } from './sync-port';
import type { Timers } from './timers';
import { Toast } from './toast';
import { TrashHistory } from './trash-history';
import { WarningBar } from './warning-bar';
import { WELCOME_NOTE } from './welcome-note';
import { handleWindowKey, type WindowAction } from './window-keys';

export { APP_NAME } from './list-controller';
export { NOT_SAVED_WARNING } from './note-saver';
export type { MirrorChange } from './note-session';
export type { ShellSyncCallbacks, ShellSyncClient, SyncStartOptions } from './sync-port';
export { WELCOME_NOTE };

export const FATAL_START_MESSAGE = 'Could not open your vault. Check browser storage and reload. Do not clear site data.';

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
  createSyncClient?: SyncClientFactory;
  /** Subscribes to the folder mirror's changes; absent outside the desktop shell. */
  onMirrorChanged?: (handler: (change: MirrorChange) => void) => () => void;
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

/**
 * The running app shell: builds the owners of the page's concerns and
 * connects them. The note session holds the notes and the active note;
 * everything else shows it or feeds it.
 */
export class App {
  readonly els: ShellElements;
  readonly toast: Toast;
  readonly warning = new WarningBar();
  readonly settings: SettingsPanel;
  readonly prefs: LocalPreferences;
  private currentSession: NoteSession;
  private readonly narrow: MediaQueryList;
  private readonly menu: ActionMenu;
  private readonly sidebar: SidebarControl;
  readonly panes: Panes;
  readonly listing: ListController;
  private readonly filler: NoteCacheFiller;
  private readonly saver: NoteSaver;
  private readonly edits: EditTracker;
  private readonly sync: SyncLink;
  private readonly trash: TrashHistory;
  private readonly status: StatusBar;
  private editor!: ShellEditor;
  private menus: EditorMenus | null = null;

  constructor(
    private readonly root: HTMLElement,
    private readonly env: AppEnvironment,
    private readonly config: SyncConfig | null,
  ) {
    const storage = env.storage;
    const scope = noteScope(config, env.nativeShell);
    const vaultKey = config?.vaultKey ?? '';
    this.prefs = new LocalPreferences(storage);
    this.narrow = env.matchMedia(NARROW_QUERY);
    const narrow = () => this.narrow.matches;
    const els = (this.els = buildShell());
    this.toast = new Toast(env.timers);
    this.menu = new ActionMenu(els.overlays);
    this.settings = new SettingsPanel((open) => {
      if (open) {
        els.sidebar.inert = true;
        els.main.inert = true;
      } else {
        // Back to whatever the sidebar state makes inert.
        this.sidebar.setOpen(this.sidebar.open);
      }
    });
    const pins = new StoredPins(storage, scope, config ? preferenceScope(config, env.nativeShell) : '', vaultKey, () => this.listing.render());
    const drafts = new Drafts(storage, scope, createNoteId(env.timers.now()), vaultKey);
    this.sidebar = new SidebarControl(els, storage, narrow, () => undefined);
    this.panes = new Panes({
      sidebar: this.sidebar,
      narrow,
      focusEditor: () => this.editor.focus(),
      leavingEditor: () => this.session.rememberView(),
      focusList: () => (this.listing.rowButton(this.session.activeId) ?? els.newNote).focus(),
    });
    this.listing = new ListController(els, {
      notes: () => this.session,
      pins,
      prefs: this.prefs,
      menu: this.menu,
      narrow,
      sidebarOpen: () => this.sidebar.open,
      openSidebar: () => this.sidebar.setOpen(true),
      focusEditor: () => this.editor.focus(),
    });
    this.edits = new EditTracker({ timers: env.timers, version: () => this.editor.getSnapshot().version, typing: (on) => els.root.classList.toggle('zelvaquip-typing', on) });
    this.status = new StatusBar(els, vimOn(this.prefs), () => {
      const mode = this.editor.getSnapshot().vim?.mode;
      this.editor.setVimMode?.(mode === 'normal' ? 'insert' : 'normal');
      this.editor.focus();
    });
    this.sync = new SyncLink({
      session: () => this.session,
      dirty: () => this.saver.dirty,
      editor: () => this.editor,
      indicator: this.status,
      preferences: (preferences, client) => env.onPreferences?.(preferences, client),
    });
    this.trash = new TrashHistory({
      settings: this.settings,
      settingsButton: els.settings,
      drafts,
      notes: () => this.session,
      cloudHistory: () => {
        const client = this.sync.client;
        return client ? () => client.history() : null;
      },
      revealEditor: () => this.panes.revealOrFocus(true),
      toast: (message) => this.toast.show(message),
    });
    this.saver = new NoteSaver({
      timers: env.timers,
      note: () => this.session,
      editorText: () => this.editor.getText(),
      sync: () => this.sync.client,
      drafts,
      warning: this.warning,
      draftWritten: () => this.trash.refreshIndicator(),
    });
    this.warning.setRetry(() => this.saver.retry());
    this.filler = new NoteCacheFiller({ target: () => this.session, warn: (message) => this.warning.show(message), filled: () => this.listing.render() });
    this.currentSession = this.openSession(env.createNoteStore(scope), scope);
  }

  /** A session over a store, wired to the editor and the window. */
  private openSession(store: NoteStore, scope: string): NoteSession {
    const els = this.els;
    const editor: SessionEditor = {
      getText: () => this.editor.getText(),
      load: (text, cursor) => this.edits.byShell(() => this.editor.setText(text, cursor)),
      replace: (text) => this.edits.byShell(() => this.editor.replaceTextPreservingCursor(text)),
      caret: () => this.editor.getSnapshot().selection.head,
      insertMode: () => this.editor.setVimMode?.('insert'),
      showRemoteCursors: () => this.sync.showCursors(),
    };
    const view: SessionView = {
      editorScroll: () => els.scroller.scrollTop,
      setEditorScroll: (px) => void (els.scroller.scrollTop = px),
      listCoversEditor: () => this.panes.listCoversEditor(),
      listToTop: () => this.listing.toTop(),
      clearSearchAndFilter: () => this.listing.clearSearchAndFilter(),
      render: () => this.listing.render(),
      revealOrFocus: (reveal) => this.panes.revealOrFocus(reveal),
      warn: (message) => this.warning.show(message),
      toast: (message, action, ms) => this.toast.show(message, action, ms),
    };
    return new NoteSession(store, scope, false, {
      editor,
      view,
      saver: this.saver,
      newId: () => createNoteId(this.env.timers.now()),
      rememberActive: (id) => safeSet(this.env.storage, activeNoteKey(scope), id),
      writeClipboard: (text) => this.env.writeClipboard(text),
      syncDelete: () => {
        const client = this.sync.client;
        return client ? (id) => client.deleteNote(id) : null;
      },
      refreshCache: () => void this.filler.fill(),
    });
  }

  /** The notes of the store the page shows now. */
  get session(): NoteSession {
    return this.currentSession;
  }

  // ---- start -------------------------------------------------------------

  /** Lists the notes, picks the active one, builds the shell and mounts the editor. */
  async start(): Promise<void> {
    const { env, els, prefs } = this;
    const doc = document.documentElement;
    doc.dataset.theme = themeOf(prefs, env.matchMedia('(prefers-color-scheme: dark)').matches);
    env.themeApplied?.();
    doc.dataset.font = fontOf(prefs);
    doc.dataset.uiFont = uiFontOf(prefs);

    const remembered = safeGet(env.storage, activeNoteKey(this.session.scope));
    const rememberedId = remembered ? convertLegacyNoteId(this.config?.vaultKey ?? '', remembered) : '';
    const text = await this.session.load(rememberedId, !!this.config, WELCOME_NOTE);

    this.root.replaceChildren(els.root);
    els.warningSlot.appendChild(this.warning.el);
    this.listing.mount();
    els.overlays.append(this.settings.el, this.toast.el);
    els.root.classList.toggle('zelvaquip-android', !!env.android);
    env.whenTitleBarReady?.(() => els.root.classList.add('zelvaquip-mac'));
    this.wireShell();
    this.sidebar.setOpen(this.sidebar.initialOpen());
    this.trash.register();

    const source = editsSource(prefs);
    const vim = vimOn(prefs);
    els.root.classList.toggle('zelvaquip-mode-source', source);
    this.editor = env.createEditor({
      initialText: text,
      viewMode: source ? 'source' : 'hybrid',
      initialVimMode: vim ? 'normal' : 'insert',
      vimEnabled: vim,
      getLinkCandidates: () => this.session.list.map((e) => ({ id: e.id, title: e.title })),
      onOpenWikiLink: (target) => void this.openByLink(target),
      onClickTag: (tag) => this.listing.filterByTag(tag),
      onJumpHistory: (direction) => void (direction === 'back' ? this.back() : this.forward()),
      onLocalOp: (operation) => this.sync.localOp(operation),
      onCursorMove: (position, mode) => this.sync.caretMoved(position, mode),
      onChange: (snapshot) => this.onEditorChange(snapshot),
    });
    this.edits.arm(this.editor.getSnapshot().version);
    const editor = this.editor;
    this.menus = new EditorMenus(
      els.page,
      els.editorHost,
      { slash: (i) => editor.executeSlashItem?.(i), link: (i) => editor.executeWikiItem?.(i) },
      (id) => this.session.cache.get(id)?.preview ?? '',
    );
    this.editor.mount(els.editorHost);
    this.listing.render();
    // Filling the cache reads every note; let the first frame show the note before that starts.
    requestAnimationFrame(() => env.timers.setTimeout(() => void this.refreshCache(), 0));
    if (!this.narrow.matches) this.editor.focus();
    this.trash.refreshIndicator();

    if (env.onMirrorChanged) env.onMirrorChanged((change) => void this.onMirrorChanged(change));
    if (this.config) this.startSync(this.config);
    else this.status.showSignedOut();
  }

  private startSync(config: SyncConfig): void {
    const options = { serverUrl: config.serverUrl, storageOrigin: storageOrigin(config.serverUrl, this.env.nativeShell), vaultKey: config.vaultKey, token: config.token, pollIntervalMs: 12000 };
    this.sync.start(this.env.createSyncClient, this.session.store, options);
  }

  private async onMirrorChanged(change: MirrorChange): Promise<void> {
    if (await this.session.mirrorChanged(change)) this.sync.syncNow();
  }

  private wireShell(): void {
    const { els, env, settings } = this;
    els.newNote.addEventListener('click', () => void this.newNote('', undefined, true));
    els.settings.addEventListener('click', () => settings.open());
    els.toggle.addEventListener('click', () => this.panes.toggleNotes());
    els.noteActions.hidden = !env.quickOpen;
    els.noteActions.addEventListener('click', () => env.quickOpen?.(this, 'actions'));
    els.scroller.addEventListener('pointerdown', (e) => {
      if (e.target === els.page || e.target === els.scroller) {
        e.preventDefault();
        this.editor.focus();
      }
    });
    const quick = env.quickOpen;
    const actions: Record<WindowAction, (() => void) | null> = {
      closeSettings: () => settings.close(),
      newNote: () => void this.newNote('', undefined, true),
      quickNotes: quick ? () => quick(this, 'notes') : null,
      quickActions: quick ? () => quick(this, 'actions') : null,
      toggleSettings: () => (settings.isOpen ? settings.close() : settings.open()),
      toggleNotes: () => this.panes.toggleNotes(),
      findNotes: () => {
        if (!this.sidebar.open) this.sidebar.setOpen(true);
        els.search.focus();
        els.search.select();
      },
    };
    window.addEventListener('keydown', (e) => handleWindowKey(e, { menuOpen: () => this.menu.open, settingsOpen: () => settings.isOpen, closeSettings: () => settings.close(), actions }));
    this.panes.attach(window);
    this.narrow.addEventListener('change', () => {
      this.listing.layoutChanged();
      this.panes.layoutChanged();
    });
    window.addEventListener('beforeunload', (e) => {
      if (!this.saver.leaving()) return;
      e.preventDefault();
      e.returnValue = '';
    });
    window.addEventListener('pagehide', () => this.saver.putAway());
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') this.saver.putAway();
    });
  }

  private onEditorChange(snapshot: ShellEditorSnapshot): void {
    this.menus?.update(snapshot.slash, snapshot.wiki);
    this.status.update(snapshot);
    if (!this.edits.changed(snapshot.version)) return;
    if (this.session.unsavedNew) {
      this.listing.clearSearchAndFilter();
      this.listing.toTop();
      void this.saver.editedNow();
    } else {
      this.saver.edited();
    }
  }

  // ---- what other parts of the page call ---------------------------------

  get activeId(): string {
    return this.session.activeId;
  }

  get cache(): NoteSession['cache'] {
    return this.session.cache;
  }

  get forwardStack(): readonly string[] {
    return this.session.history.forward;
  }

  get dirty(): boolean {
    return this.saver.dirty;
  }

  /** The editor, for the parts of the shell that drive it. */
  get activeEditor(): ShellEditor {
    return this.editor;
  }

  openNote(id: string, recordHistory = true, reveal = false): Promise<void> {
    return this.session.openNote(id, recordHistory, reveal);
  }

  openByLink(target: string): Promise<void> {
    return this.session.openByLink(target);
  }

  back(): Promise<void> {
    return this.session.back();
  }

  forward(): Promise<void> {
    return this.session.forward();
  }

  newNote(title = '', content?: string, reveal = false): Promise<boolean> {
    return this.session.newNote(title, content, reveal);
  }

  deleteNote(id: string): Promise<void> {
    return this.session.deleteNote(id);
  }

  /** True when everything typed so far is stored. */
  save(): Promise<boolean> {
    return this.saver.save();
  }

  refreshCache(): Promise<void> {
    return this.filler.fill();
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
