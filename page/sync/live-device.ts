// A device for the live channel's tests and benchmarks: the real editor
// model, save loop, shell sync link and sync client over a browser store in
// its own IndexedDB, with Node's `ws` sockets to the real server that the
// test started. Not part of the page.
import { IDBFactory } from 'fake-indexeddb';
import WebSocket from 'ws';
import type { Account, TestServer } from '../../server/test/harness';
import { Editor } from '../editor/editor';
import type { RemoteCursor } from '../editor/view/view-port';
import { SaveLoop } from '../shell/save-loop';
import { SyncLink } from '../shell/sync-port';
import { realTimers } from '../shell/timers';
import { BrowserNoteStore } from '../store/browser-note-store';
import type { Note } from '../store/note-store';
import type { LiveSocket } from './live-socket';
import { SyncClient } from './sync-client';
import { TrackedNoteStore } from './tracked-note-store';

let counter = 0;

export class LiveDevice {
  readonly store: BrowserNoteStore;
  readonly editor: Editor;
  readonly link: SyncLink;
  /** Started at once: the first pass brings the note, then the socket opens. */
  readonly client: SyncClient;
  readonly cursors: RemoteCursor[][] = [];
  private readonly saver: SaveLoop<Note>;
  private readonly sockets: WebSocket[] = [];
  private shellChanging = false;
  private version = 0;
  /** Called after every change of the editor's text, local or remote. */
  onText: (() => void) | null = null;

  constructor(
    server: TestServer | { url: string },
    account: Account,
    readonly noteId: string,
    text: string,
  ) {
    const tracked = new TrackedNoteStore((this.store = new BrowserNoteStore(':live' + ++counter, { indexedDB: new IDBFactory() })));
    this.editor = new Editor({
      keyPlatform: 'other',
      requestFrame: () => 0,
      initialText: text,
      onLocalOp: (op) => this.link.localOp(op),
      onCursorMove: (position, mode) => this.link.caretMoved(position, mode),
      onChange: (snapshot) => {
        if (snapshot.version === this.version) return;
        this.version = snapshot.version;
        if (!this.shellChanging) this.saver.edited();
        this.onText?.();
      },
    });
    this.editor.setVimEnabled(false);
    this.editor.setFocused(true);
    this.saver = new SaveLoop<Note>({
      timers: realTimers,
      getText: () => this.editor.getText(),
      write: async (t) => {
        const confirmed = this.client.confirmedRevision(noteId, t);
        const record = await tracked.writeNote(noteId, t, false, confirmed);
        return confirmed !== undefined && record.content !== t ? tracked.writeNote(noteId, t) : record;
      },
      written: (record, _t, stillDirty) => {
        if (!stillDirty) void this.client.editorSaved(record).catch(() => undefined);
      },
      succeeded: () => {
        if (!(this.client.isLive() && this.client.hasSyncedNote(noteId))) void this.client.syncNow().catch(() => undefined);
      },
      failed: () => undefined,
    });
    this.link = new SyncLink({
      session: () => ({ activeId: noteId, folderMode: false, outsideChanges: (ids) => this.outsideChanges(ids) }),
      dirty: () => this.saver.dirty,
      editor: () => this.editor,
      indicator: { showSyncStatus: () => undefined, showConnecting: () => undefined, showSyncUnavailable: () => undefined },
      preferences: () => undefined,
    });
    this.link.start(
      (store, options, callbacks) =>
        new SyncClient(options, {
          store,
          callbacks: {
            ...callbacks,
            onRemoteCursors: (list) => {
              this.cursors.push(list);
              callbacks.onRemoteCursors(list);
            },
          },
          localStorage: null,
          log: () => undefined,
          createSocket: (url) => {
            const ws = new WebSocket(url);
            this.sockets.push(ws);
            return ws as unknown as LiveSocket;
          },
        }),
      tracked,
      { serverUrl: server.url, storageOrigin: server.url, vaultKey: account.vaultId, token: account.token, pollIntervalMs: 3_600_000 },
    );
    this.client = this.link.client as SyncClient;
  }

  /** The note as a pull changed it: shown unless the editor holds unsaved text. */
  private async outsideChanges(ids: string[]): Promise<void> {
    if (!ids.includes(this.noteId) || this.saver.dirty) return;
    const note = await this.store.readNote(this.noteId);
    if (!note || this.saver.dirty || note.content === this.editor.getText()) return;
    this.shellChanging = true;
    try {
      this.editor.replaceTextPreservingCursor(note.content);
    } finally {
      this.shellChanging = false;
    }
  }

  /** Cuts the connection as a network would: no close handshake. */
  dropConnection(): void {
    this.sockets[this.sockets.length - 1]?.terminate();
  }

  get dirty(): boolean {
    return this.saver.dirty;
  }

  save(): Promise<boolean> {
    return this.saver.save();
  }

  stop(): void {
    this.client.stop();
  }
}
