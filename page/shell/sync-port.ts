import type { RemoteCursor } from '../editor/view/view-port';
import type { Note, NoteStore, Snapshot } from '../store/note-store';
import type { TextOperation } from '../sync/operation';
import type { CaretPosition } from './editor-surface';

/** What the shell offers the sync client; the client calls these. */
export interface ShellSyncCallbacks {
  onStatusChange(status: string, message?: string): void;
  /** Notes the client changed in the store: list them again and follow the open one. */
  onRemoteChanges(ids: string[]): void;
  /** True when the client must leave the note alone (unsaved editor text). */
  isDirty(id: string): boolean;
  /** The editor's text when the note is open. */
  editorText(id: string): string | undefined;
  onRemoteCursors(list: RemoteCursor[]): void;
  /** Applies another device's edit to the open note; false when it does not fit. */
  onRemoteOp(id: string, operation: TextOperation, expectedText: string): boolean;
  /** The account's preferences (and pins) as a pull brought them. */
  onPreferences(preferences: unknown): void;
}

/** What the sync client offers the shell. */
export interface ShellSyncClient {
  start(): void;
  /** Stops every timer, socket and pass; used when the session is replaced. */
  stop(): void;
  /** One pull and push pass; never overlaps another. */
  syncNow(): Promise<void>;
  /** The live channel is open. */
  isLive(): boolean;
  hasSyncedNote(id: string): boolean;
  /** The server revision whose text is exactly `text`, when the store may record it. */
  confirmedRevision(id: string, text: string): number | undefined | null;
  /** After the shell saved a note: confirms it when its text is the server's. */
  editorSaved(note: Note): Promise<void>;
  /** Deletes with the right base revision, then syncs; refuses while live edits are unacknowledged. */
  deleteNote(id: string): Promise<void>;
  /** The server's history entries. */
  history(): Promise<Snapshot[]>;
  sendLocalOp?(id: string, operation: TextOperation): void;
  sendPresence?(id: string, line: number, col: number, mode: string): void;
  /** Sends preference values (or pins) to the account; the answer is the server's preferences. */
  savePreferences?(values: Record<string, unknown>, seed: boolean): Promise<unknown>;
}

export interface SyncStartOptions {
  serverUrl: string;
  storageOrigin: string;
  vaultKey: string;
  token: string;
  pollIntervalMs: number;
}

export type SyncClientFactory = (store: NoteStore, options: SyncStartOptions, callbacks: ShellSyncCallbacks) => ShellSyncClient;

/** The editor as the sync link reaches it. */
export interface SyncedEditor {
  getText(): string;
  applyRemoteOp?(operation: TextOperation): void;
  setRemoteCursors?(cursors: readonly RemoteCursor[]): void;
}

/** The sync indicator of the status bar. */
export interface SyncIndicator {
  showSyncStatus(status: string, message?: string): void;
  showConnecting(): void;
  showSyncUnavailable(): void;
}

export interface SyncLinkHost {
  /** The current session, as far as sync touches it. */
  session(): { readonly activeId: string; readonly folderMode: boolean; outsideChanges(ids: string[], readChanged: boolean): Promise<void> };
  /** The editor holds unsaved text. */
  dirty(): boolean;
  editor(): SyncedEditor;
  indicator: SyncIndicator;
  /** Account preferences from a pull, for the preferences and the pins. */
  preferences(preferences: unknown, client: ShellSyncClient): void;
}

/**
 * The shell's end of the sync port: holds the client (none without an
 * account) and answers its callbacks from the current session and editor.
 * Invariants: at most one client per page load; without a client every
 * call here is a no-op; remote edits land only in the open, matching text.
 */
export class SyncLink implements ShellSyncCallbacks {
  private current: ShellSyncClient | null = null;
  private remoteCursors: RemoteCursor[] = [];

  constructor(private readonly host: SyncLinkHost) {}

  get client(): ShellSyncClient | null {
    return this.current;
  }

  /** Creates and starts the client; without a factory sync is unavailable here. */
  start(factory: SyncClientFactory | undefined, store: NoteStore, options: SyncStartOptions): void {
    if (!factory) {
      this.host.indicator.showSyncUnavailable();
      return;
    }
    this.host.indicator.showConnecting();
    this.current = factory(store, options, this.callbacks());
    this.current.start();
  }

  /** The callbacks as free functions: the client may call them unbound. */
  private callbacks(): ShellSyncCallbacks {
    return {
      onStatusChange: (status, message) => this.onStatusChange(status, message),
      onRemoteChanges: (ids) => this.onRemoteChanges(ids),
      isDirty: (id) => this.isDirty(id),
      editorText: (id) => this.editorText(id),
      onRemoteCursors: (list) => this.onRemoteCursors(list),
      onRemoteOp: (id, operation, expected) => this.onRemoteOp(id, operation, expected),
      onPreferences: (preferences) => this.onPreferences(preferences),
    };
  }

  /** What `use` makes of the client, or null without one. */
  with<T>(use: (client: ShellSyncClient) => T): T | null {
    return this.current ? use(this.current) : null;
  }

  /** Stops the client for good (folder mode); the page syncs no more until it reloads. */
  drop(): void {
    this.current?.stop();
    this.current = null;
    this.remoteCursors = [];
  }

  /** Asks for a pass now; failures show through the status. */
  syncNow(): void {
    void this.current?.syncNow().catch(() => undefined);
  }

  localOp(operation: TextOperation): void {
    this.current?.sendLocalOp?.(this.host.session().activeId, operation);
  }

  caretMoved(position: CaretPosition, mode: string): void {
    this.current?.sendPresence?.(this.host.session().activeId, position.line, position.col, mode);
  }

  /** Shows the collaborators' carets that belong to the open note. */
  showCursors(): void {
    const id = this.host.session().activeId;
    this.host.editor().setRemoteCursors?.(this.remoteCursors.filter((c) => c.noteId === id));
  }

  // ---- callbacks of the client -----------------------------------------

  onStatusChange(status: string, message?: string): void {
    this.host.indicator.showSyncStatus(status, message);
  }

  onRemoteChanges(ids: string[]): void {
    void this.host.session().outsideChanges(ids, false);
  }

  isDirty(id: string): boolean {
    const session = this.host.session();
    return session.folderMode || (this.host.dirty() && id === session.activeId);
  }

  editorText(id: string): string | undefined {
    return id === this.host.session().activeId ? this.host.editor().getText() : undefined;
  }

  onRemoteCursors(list: RemoteCursor[]): void {
    this.remoteCursors = list;
    this.showCursors();
  }

  onRemoteOp(id: string, operation: TextOperation, expectedText: string): boolean {
    const session = this.host.session();
    const editor = this.host.editor();
    if (session.folderMode || id !== session.activeId || !editor.applyRemoteOp) return false;
    if (editor.getText() !== expectedText) return false;
    editor.applyRemoteOp(operation);
    return true;
  }

  onPreferences(preferences: unknown): void {
    if (this.current) this.host.preferences(preferences, this.current);
  }
}
