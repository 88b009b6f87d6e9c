import { convertLegacyNoteId, createNoteId } from '../store/note-id';
import type { NoteStore } from '../store/note-store';
import { ActionMenu } from './action-menu';
import type { AppEnvironment } from './app-environment';
import { h } from './dom';
import { Drafts } from './drafts';
import { EditorLink } from './editor-link';
import type { ShellEditor } from './editor-surface';
import { buildShell, NARROW_QUERY, SidebarControl, type ShellElements } from './layout';
import { ListController } from './list-controller';
import { NoteCacheFiller } from './note-cache-filler';
import { NoteSaver } from './note-saver';
import { NoteSession, type MirrorChange } from './note-session';
import { Panes } from './panes';
import { StoredPins } from './pins';
import { applyToDocument, editsSource, LocalPreferences, vimOn, type Preferences } from './preferences';
import { SettingsPanel } from './settings-panel';
import { StatusBar } from './status-bar';
import { activeNoteKey, safeGet, safeSet } from './storage-keys';
import { noteScope, preferenceScope, readSyncConfig, storageOrigin, type SyncConfig } from './sync-config';
import { SyncLink } from './sync-port';
import { Toast } from './toast';
import { TrashHistory } from './trash-history';
import { WarningBar } from './warning-bar';
import { WELCOME_NOTE } from './welcome-note';
import { handleWindowKey, type WindowAction } from './window-keys';

export type { AppEnvironment } from './app-environment';
export { APP_NAME } from './list-controller';
export { NOT_SAVED_WARNING } from './note-saver';
export type { MirrorChange } from './note-session';
export type { ShellSyncCallbacks, ShellSyncClient, SyncStartOptions } from './sync-port';
export { WELCOME_NOTE };

export const FATAL_START_MESSAGE = 'Could not open your vault. Check browser storage and reload. Do not clear site data.';

/**
 * The running app shell: builds the owners of the page's concerns and
 * connects them. The note session holds the notes and the active note;
 * everything else shows it, feeds it or saves it. Switching to another
 * store means opening a new session and dropping the old one.
 */
export class App {
  readonly els: ShellElements;
  readonly toast: Toast;
  readonly warning = new WarningBar();
  readonly settings: SettingsPanel;
  readonly prefs: Preferences;
  readonly panes: Panes;
  readonly listing: ListController;
  readonly editorLink: EditorLink;
  private current: NoteSession;
  private readonly narrow: MediaQueryList;
  private readonly menu: ActionMenu;
  private readonly sidebar: SidebarControl;
  private readonly filler: NoteCacheFiller;
  private readonly saver: NoteSaver;
  private readonly sync: SyncLink;
  private readonly trash: TrashHistory;
  private readonly status: StatusBar;

  constructor(
    private readonly root: HTMLElement,
    private readonly env: AppEnvironment,
    private readonly config: SyncConfig | null,
  ) {
    const storage = env.storage;
    const scope = noteScope(config, env.nativeShell);
    const vaultKey = config?.vaultKey ?? '';
    const prefs = (this.prefs = env.createPreferences?.(config) ?? new LocalPreferences(storage));
    this.narrow = env.matchMedia(NARROW_QUERY);
    const narrow = () => this.narrow.matches;
    const els = (this.els = buildShell());
    const session = () => this.session;
    const focusEditor = () => this.editorLink.focus();
    this.toast = new Toast(env.timers);
    this.menu = new ActionMenu(els.overlays);
    this.settings = new SettingsPanel((open) => {
      // Open, Settings makes everything behind it inert; closed, the sidebar state decides again.
      if (open) els.sidebar.inert = els.main.inert = true;
      else this.sidebar.setOpen(this.sidebar.open);
    });
    const prefScope = config ? preferenceScope(config, env.nativeShell) : '';
    const renderList = () => this.listing.render();
    const pins = (config && env.createPins?.(scope, prefScope, vaultKey, renderList)) || new StoredPins(storage, scope, prefScope, vaultKey, renderList);
    const drafts = new Drafts(storage, scope, createNoteId(env.timers.now()), vaultKey);
    const sidebar = (this.sidebar = new SidebarControl(els, storage, narrow, () => undefined));
    const focusList = () => (this.listing.rowButton(this.session.activeId) ?? els.newNote).focus();
    this.panes = new Panes({ sidebar, narrow, focusEditor, leavingEditor: () => this.session.rememberView(), focusList });
    const openSidebar = () => sidebar.setOpen(true);
    this.listing = new ListController(els, { notes: session, pins, prefs, menu: this.menu, narrow, sidebarOpen: () => sidebar.open, openSidebar, focusEditor });
    this.status = new StatusBar(els, vimOn(prefs), () => this.editorLink.toggleVimMode());
    const preferences = env.onPreferences ?? (() => undefined);
    this.sync = new SyncLink({ session, dirty: () => this.saver.dirty, editor: () => this.editorLink.editor, indicator: this.status, preferences });
    const { settings, toast, warning } = this;
    const cloudHistory = () => this.sync.with((client) => () => client.history());
    const revealEditor = () => this.panes.revealOrFocus(true);
    this.trash = new TrashHistory({ settings, settingsButton: els.settings, drafts, notes: session, cloudHistory, revealEditor, toast: (m) => toast.show(m) });
    const editorText = () => this.editorLink.getText();
    const draftWritten = () => this.trash.refreshIndicator();
    this.saver = new NoteSaver({ timers: env.timers, note: session, editorText, sync: () => this.sync.client, drafts, warning, draftWritten });
    warning.setRetry(() => this.saver.retry());
    this.filler = new NoteCacheFiller({ target: session, warn: (m) => warning.show(m), filled: () => this.listing.render() });
    const { timers, createEditor } = env;
    this.editorLink = new EditorLink({ els, timers, createEditor, session, listing: this.listing, saver: this.saver, sync: this.sync, status: this.status });
    this.current = this.openSession(env.createNoteStore(scope), scope);
  }

  /** A session over a store, wired to the editor and the window. */
  private openSession(store: NoteStore, scope: string): NoteSession {
    const { env, listing: list, panes, warning, toast, saver } = this;
    return new NoteSession(store, scope, false, {
      editor: this.editorLink,
      list,
      panes,
      scroller: this.els.scroller,
      warning,
      toast,
      saver,
      newId: () => createNoteId(env.timers.now()),
      rememberActive: (id) => safeSet(env.storage, activeNoteKey(scope), id),
      writeClipboard: (text) => env.writeClipboard(text),
      syncDelete: () => this.sync.with((client) => (id: string) => client.deleteNote(id)),
      refreshCache: () => void this.filler.fill(),
    });
  }

  /** The notes of the store the page shows now. */
  get session(): NoteSession {
    return this.current;
  }

  /** Lists the notes, picks the active one, builds the shell and mounts the editor. */
  async start(): Promise<void> {
    const { env, els, prefs } = this;
    applyToDocument(document.documentElement, prefs, env.matchMedia('(prefers-color-scheme: dark)').matches, env.themeApplied);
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

    this.editorLink.mount(text, editsSource(prefs), vimOn(prefs));
    this.listing.render();
    // Filling the cache reads every note; let the first frame show the note before that starts.
    requestAnimationFrame(() => env.timers.setTimeout(() => void this.refreshCache(), 0));
    if (!this.narrow.matches) this.editorLink.focus();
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
      if (e.target !== els.page && e.target !== els.scroller) return;
      e.preventDefault();
      this.editorLink.focus();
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
    const keys = { menuOpen: () => this.menu.open, settingsOpen: () => settings.isOpen, closeSettings: () => settings.close(), actions };
    window.addEventListener('keydown', (e) => handleWindowKey(e, keys));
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
  get activeEditor(): ShellEditor {
    return this.editorLink.editor;
  }
  readonly openNote = (id: string, recordHistory = true, reveal = false) => this.session.openNote(id, recordHistory, reveal);
  readonly openByLink = (target: string) => this.session.openByLink(target);
  readonly back = () => this.session.back();
  readonly forward = () => this.session.forward();
  readonly newNote = (title = '', content?: string, reveal = false) => this.session.newNote(title, content, reveal);
  readonly deleteNote = (id: string) => this.session.deleteNote(id);
  /** True when everything typed so far is stored. */
  readonly save = () => this.saver.save();
  readonly refreshCache = () => this.filler.fill();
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
