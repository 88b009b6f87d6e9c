import { convertLegacyNoteId, createNoteId } from '../store/note-id';
import type { NoteStore } from '../store/note-store';
import { ActionMenu } from './action-menu';
import type { AppEnvironment } from './app-environment';
import { h } from './dom';
import { Drafts } from './drafts';
import { EditorLink } from './editor-link';
import { offerFolderMode } from './folder-mode';
import type { ShellEditor } from './editor-surface';
import { ClosePrompt } from './close-prompt';
import { DraftShelf } from './draft-shelf';
import { buildShell, NARROW_QUERY, SidebarControl, type ShellElements } from './layout';
import { ListController } from './list-controller';
import { startMirrorPane } from './mirror-pane';
import { NoteCacheFiller } from './note-cache-filler';
import { NoteSaver } from './note-saver';
import { NoteSession, type MirrorChange, type SessionEditor } from './note-session';
import { Panes } from './panes';
import { NoteTools } from './note-tools';
import { CommandRegistry } from './palette/command-registry';
import { StoredPins, type PinSet } from './pins';
import { applyToDocument, editsSource, LocalPreferences, vimOn, type Preferences } from './preferences';
import { Navigation } from './navigation';
import type { SettingsPanel } from './settings-panel';
import type { FolderStores } from './folder-switch';
import { SelectionBar } from './selection-bar';
import { startKeyboardFit } from './keyboard-fit';
import { StatusBar } from './status-bar';
import { activeNoteKey, openingFolderNoteKey, openingNoteKey, safeGet, safeSet } from './storage-keys';
import { afterNextPaint, OpeningGuard } from './opening-guard';
import { noteScope, preferenceScope, readSyncConfig, storageOrigin, type SyncConfig } from './sync-config';
import { SyncLink } from './sync-port';
import { Toast } from './toast';
import { TrashHistory } from './trash-history';
import { TypingJournal } from './typing-journal';
import { WarningBar } from './warning-bar';
import { WELCOME_NOTE } from './welcome-note';
import type { PaletteEntry } from './writing-mount';
import { listenForWindowKeys } from './window-actions';
import { saveWhenLeaving } from './page-leaving';
import { recoverUnsaved } from './unsaved-recovery';

/** How long the note that was not reopened is reported. */
const SKIPPED_NOTE_TOAST_MS = 12_000;

export type { AppEnvironment } from './app-environment';
export { APP_NAME } from './list-controller';
export { NOT_SAVED_WARNING } from './note-saver';
export type { MirrorChange } from './note-session';
export type { ShellSyncCallbacks, ShellSyncClient, SyncStartOptions } from './sync-port';
export { WELCOME_NOTE };

export const FATAL_START_MESSAGE = 'Could not open your vault. Check browser storage and reload. Do not clear site data.';
/** The same in the desktop shell, where the notes are a file the app keeps, not browser storage. */
export const FATAL_START_MESSAGE_DESKTOP =
  'Could not open your notes. Quit Zelva Quip and start it again; your notes file is kept as it is, and a damaged one is reported at start with its backups.';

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
  /** The writing agents' actions for the command palette, for the note as it is now. */
  writingActions: () => PaletteEntry[] = () => [];
  readonly pins: PinSet;
  /** The command palette's actions of other features. */
  readonly commands = new CommandRegistry();
  /** Preview, quick dialog and contents; built with the editor. */
  tools: NoteTools | null = null;
  private current: NoteSession;
  private readonly narrow: MediaQueryList;
  private readonly menu: ActionMenu;
  private readonly sidebar: SidebarControl;
  private readonly filler: NoteCacheFiller;
  private readonly saver: NoteSaver;
  private readonly sync: SyncLink;
  private readonly trash: TrashHistory;
  private readonly status: StatusBar;
  private readonly drafts: Drafts;
  private readonly shelf: DraftShelf;
  private readonly journal: TypingJournal | null;
  private readonly closePrompt: ClosePrompt;
  private readonly nav: Navigation;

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
    this.nav = new Navigation({
      els,
      prefs,
      narrow,
      prefersDark: () => env.matchMedia('(prefers-color-scheme: dark)').matches,
      themeApplied: env.themeApplied,
      sidebar: () => this.sidebar,
      panes: () => this.panes,
      listing: () => this.listing,
      status: () => this.status,
      editor: () => this.editorLink?.editor,
      focusEditor,
      refreshCache: () => void this.filler.fill(),
      viewModeChanged: () => this.tools?.applyViewMode(),
      noteTitle: () => this.session.list.find((e) => e.id === this.session.activeId)?.title ?? '',
    });
    this.settings = this.nav.settings;
    const prefScope = config ? preferenceScope(config, env.nativeShell) : '';
    const renderList = () => this.listing.render();
    const pins = (this.pins = (config && env.createPins?.(scope, prefScope, vaultKey, renderList)) || new StoredPins(storage, scope, prefScope, vaultKey, renderList));
    const drafts = (this.drafts = new Drafts(storage, scope, createNoteId(env.timers.now()), vaultKey));
    const journalText = (id: string) => (this.session.activeId === id && !this.session.folderMode ? this.editorLink.getText() : null);
    this.journal = env.journal ? new TypingJournal(env.journal, scope, { now: () => env.timers.now(), text: journalText, failed: () => this.saver.journalFailed() }) : null;
    const shelf = (this.shelf = new DraftShelf(drafts, this.journal));
    const sidebar = (this.sidebar = new SidebarControl(els, storage, narrow, () => this.nav.sidebarChanged()));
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
    this.trash = new TrashHistory({ settings, settingsButton: els.settings, drafts: shelf, notes: session, cloudHistory, revealEditor, toast: (m) => toast.show(m) });
    const editorText = () => this.editorLink.getText();
    const draftWritten = () => this.trash.refreshIndicator();
    const closing = env.closing;
    const closeGuard = closing ? { hold: (held: boolean) => void closing.hold(held).catch(() => undefined) } : null;
    this.saver = new NoteSaver({ timers: env.timers, note: session, editorText, sync: () => this.sync.client, drafts, warning, draftWritten, journal: this.journal, closeGuard });
    this.closePrompt = new ClosePrompt({
      unsaved: () => this.saver.failedUnsaved,
      text: editorText,
      writeClipboard: (text) => env.writeClipboard(text),
      quit: () => void closing?.quit().catch(() => undefined),
      overlays: els.overlays,
    });
    warning.setRetry(() => this.saver.retry());
    this.filler = new NoteCacheFiller({ target: session, warn: (m) => warning.show(m), filled: () => this.listing.render() });
    const { timers, createEditor } = env;
    this.editorLink = new EditorLink({ els, timers, createEditor, session, listing: this.listing, saver: this.saver, sync: this.sync, status: this.status });
    this.current = this.openSession(env.createNoteStore(scope), scope);
  }

  /** A session over a store, wired to the editor and the window. */
  private openSession(store: NoteStore, scope: string, folder: FolderStores['notes'] | null = null): NoteSession {
    const { env, listing: list, panes, warning, toast, saver } = this;
    const folderMode = folder !== null;
    const link = this.editorLink;
    // A folder's notes have a mark of their own: a folder note must never stand for a note of the page's store.
    const guard = this.openingGuard(folder ? openingFolderNoteKey(folder.folderName) : openingNoteKey(scope));
    // Every note the session shows is marked as opening until it was drawn.
    const editor: SessionEditor = {
      getText: () => link.getText(),
      load: (text, cursor) => {
        guard.begin(session.activeId);
        link.load(text, cursor);
      },
      replace: (text) => link.replace(text),
      caret: () => link.caret(),
      insertMode: () => link.insertMode(),
      showRemoteCursors: () => link.showRemoteCursors(),
    };
    const session: NoteSession = new NoteSession(store, scope, folderMode, {
      editor,
      list,
      panes,
      scroller: this.els.scroller,
      warning,
      toast,
      saver,
      newId: () => createNoteId(env.timers.now()),
      // A folder's notes are never remembered: the key belongs to the page's own store.
      rememberActive: (id) => {
        if (!folderMode) safeSet(env.storage, activeNoteKey(scope), id);
      },
      writeClipboard: (text) => env.writeClipboard(text),
      syncDelete: () => this.sync.with((client) => (id: string) => client.deleteNote(id)),
      refreshCache: () => void this.filler.fill(),
    });
    return session;
  }

  private openingGuard(key: string): OpeningGuard {
    return new OpeningGuard(this.env.storage, key, afterNextPaint((callback, ms) => this.env.timers.setTimeout(callback, ms)));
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
    const guard = this.openingGuard(openingNoteKey(this.session.scope));
    const hung = guard.unfinished() ?? '';
    const text = await this.session.load(rememberedId, !!this.config, WELCOME_NOTE, hung);
    const skipped = hung ? this.session.list.find((e) => e.id === hung) : undefined;
    const journalled = env.journal ? await env.journal.pending(this.session.scope).catch(() => []) : [];

    this.root.replaceChildren(els.root);
    els.warningSlot.appendChild(this.warning.el);
    this.listing.mount();
    els.overlays.append(this.toast.el);
    els.main.appendChild(new SelectionBar({ editor: () => this.editorLink.editor, toast: (m) => this.toast.show(m) }).el);
    els.root.classList.toggle('zelvaquip-android', !!env.android);
    env.whenTitleBarReady?.(() => this.nav.titleBarReady());
    this.wireShell();
    this.sidebar.setOpen(this.sidebar.initialOpen());
    this.trash.register();
    const indicatorSlot = els.sidebar.querySelector<HTMLElement>('.zelvaquip-sidebar-header') ?? els.sidebar;
    env.mountUpdates?.({ settings: this.settings, indicatorSlot, overlays: els.overlays, save: () => this.save(), timers: env.timers, nativeShell: env.nativeShell });

    guard.begin(this.session.activeId);
    this.editorLink.mount(text, editsSource(prefs), vimOn(prefs));
    this.nav.mount();
    if (!env.android) startKeyboardFit(els, () => this.narrow.matches, () => this.editorLink.editor.refreshLayout?.());
    if (env.mountWriting) {
      const writing = { settings: this.settings, editor: () => this.editorLink.editor, statusBar: els.status, shell: els.root, storage: env.storage };
      this.writingActions = env.mountWriting({ ...writing, nativeShell: env.nativeShell, toast: (...a) => this.toast.show(...a), writeClipboard: (t) => env.writeClipboard(t) });
      this.commands.register(() => this.writingActions().map((e) => ({ ...e, icon: e.icon ?? 'compose' })));
    }
    this.mountTools();
    if (skipped) {
      const title = skipped.title.trim() || 'A note';
      this.toast.show(`“${title}” did not finish opening last time, so it was not reopened. Open it from the list to try again.`, undefined, SKIPPED_NOTE_TOAST_MS);
    }
    this.listing.render();
    // Filling the cache reads every note; let the first frame show the note before that starts.
    requestAnimationFrame(() => env.timers.setTimeout(() => void this.refreshCache(), 0));
    if (!this.narrow.matches) this.editorLink.focus();
    recoverUnsaved(
      {
        session: this.session,
        journal: this.journal,
        drafts: this.drafts,
        shelf: this.shelf,
        restoreAsEdit: (restored) => this.editorLink.restoreAsEdit(restored),
        toast: (m) => this.toast.show(m),
        saver: this.saver,
        trashChanged: () => this.trash.refreshIndicator(),
      },
      text,
      journalled,
    );
    this.trash.refreshIndicator();
    if (env.closing) env.closing.onCloseRequested(() => this.closePrompt.closeRequested());

    if (env.onMirrorChanged) env.onMirrorChanged((change) => void this.onMirrorChanged(change));
    if (env.mirror) void startMirrorPane(this.settings, env.mirror, this.session.scope, { toast: (m) => this.toast.show(m), warn: (m) => this.warning.show(m) });
    const pickFolder = env.pickFolder;
    if (pickFolder && !env.mirror) {
      offerFolderMode({
        pickFolder,
        settings: this.settings,
        save: () => this.save(),
        dirty: () => this.saver.dirty,
        warn: (m) => this.warning.show(m),
        leaveSync: () => {
          this.sync.drop();
          this.status.showFolderOnly();
        },
        setAssetStore: (assets) => this.editorLink.editor.setAssetStore?.(assets),
        replaceSession: (notes) => {
          this.current.close();
          return (this.current = this.openSession(notes, '', notes));
        },
        listing: this.listing,
        trashChanged: () => this.trash.refreshIndicator(),
        vaultName: this.els.vaultName,
        load: (text) => this.editorLink.load(text),
        refreshCache: () => void this.refreshCache(),
      });
    }
    if (this.config) this.startSync(this.config);
    else this.status.showSignedOut();
  }

  private mountTools(): void {
    const { els, prefs, env, narrow, pins, commands } = this;
    const link = this.editorLink;
    const tools = (this.tools = new NoteTools({
      els, prefs, timers: env.timers, narrow, pins, commands,
      editor: () => link.editor,
      focusEditor: () => link.focus(),
      session: () => this.session,
      newNote: (title = '', reveal = false) => this.newNote(title, undefined, reveal),
    }));
    link.onText = (loaded) => tools.textChanged(loaded);
  }

  private startSync(config: SyncConfig): void {
    const options = { serverUrl: config.serverUrl, storageOrigin: storageOrigin(config.serverUrl, this.env.nativeShell), vaultKey: config.vaultKey, token: config.token, pollIntervalMs: 12000 };
    this.sync.start(this.env.createSyncClient, this.session.store, options);
  }

  private async onMirrorChanged(change: MirrorChange): Promise<void> {
    if (await this.session.mirrorChanged(change)) this.sync.syncNow();
  }

  private wireShell(): void {
    const { els, settings } = this;
    els.newNote.addEventListener('click', () => void this.newNote('', undefined, true));
    els.settings.addEventListener('click', () => settings.open());
    els.toggle.addEventListener('click', () => this.panes.toggleNotes());
    els.noteActions.hidden = false;
    els.noteActions.addEventListener('click', () => this.tools?.toggleQuick('actions'));
    els.scroller.addEventListener('pointerdown', (e) => {
      if (e.target !== els.page && e.target !== els.scroller) return;
      e.preventDefault();
      this.editorLink.focus();
    });
    listenForWindowKeys(window, {
      nav: this.nav,
      settings,
      tools: () => this.tools,
      panes: this.panes,
      sidebar: this.sidebar,
      search: els.search,
      menuOpen: () => this.menu.open,
      newNote: () => void this.newNote('', undefined, true),
    });
    this.panes.attach(window);
    this.narrow.addEventListener('change', () => this.nav.layoutChanged());
    saveWhenLeaving(window, document, this.saver);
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
  /** Puts changed preferences in force (an account's arrive from the server). */
  readonly applyPreferences = () => this.nav.effects.apply();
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
export function showFatalStart(root: HTMLElement, nativeShell = false): void {
  root.replaceChildren(h('p', { class: 'zelvaquip-fatal', role: 'alert' }, nativeShell ? FATAL_START_MESSAGE_DESKTOP : FATAL_START_MESSAGE));
}
