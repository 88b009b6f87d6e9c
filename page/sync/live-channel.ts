import type { RemoteCursor } from '../editor/view/view-port';
import type { Timers } from '../shell/timers';
import type { AssetSync } from './asset-sync';
import { LiveConnection } from './live-connection';
import { parseLiveMessage, type LiveMessage } from './live-messages';
import { fetchTicket, liveSocketUrl, type SocketFactory } from './live-socket';
import type { TextOperation } from './operation';
import { OperationChannels } from './operation-channels';
import { RemoteCursorBook } from './remote-cursor-book';
import type { SyncServer } from './sync-http';
import type { SyncStateStore } from './sync-state';

/** Presence frames sent at most this often. */
export const PRESENCE_INTERVAL_MS = 40;

export interface LiveChannelHost {
  readonly server: SyncServer;
  readonly clientId: string;
  readonly state: SyncStateStore;
  readonly assetSync: AssetSync;
  readonly timers: Timers;
  readonly createSocket: SocketFactory;
  editorText(id: string): string | undefined;
  isDirty(id: string): boolean;
  /** The shell's `onRemoteOp`; absent, every remote operation goes to REST. */
  onRemoteOp?(id: string, op: TextOperation, expected: string): boolean;
  onRemoteCursors(list: RemoteCursor[]): void;
  confirm(id: string, text: string, rev: number): Promise<void>;
  /** A REST pass; returns at once when one runs. */
  syncNow(): Promise<void>;
  /** A REST pass now, or one more after the running one. */
  syncAgain(): void;
  uploadFailed(): void;
}

/**
 * The live channel of the sync client: a WebSocket to the server that
 * carries local and remote text operations of notes, collaborators' carets,
 * and notices that the server's data changed. REST stays the source of
 * truth: whatever the channel cannot account for exactly goes back to it.
 * Invariants: frames are acted on only from the current socket; a socket
 * close drops every operation channel and every remote caret (the next
 * presence frames bring the carets back).
 */
export class LiveChannel {
  private readonly connection: LiveConnection;
  private readonly ot: OperationChannels;
  private readonly cursors: RemoteCursorBook;
  private lastPresenceSentAt = -Infinity;

  constructor(private readonly host: LiveChannelHost) {
    this.cursors = new RemoteCursorBook(host.clientId);
    this.connection = new LiveConnection({
      timers: host.timers,
      url: async () => {
        if (!host.server.token) return liveSocketUrl(host.server, host.clientId, null);
        const ticket = await fetchTicket(host.server);
        return ticket === null ? null : liveSocketUrl(host.server, host.clientId, ticket);
      },
      createSocket: host.createSocket,
      syncNow: () => host.syncNow(),
      opened: () => void host.assetSync.retryPending().catch(() => undefined),
      message: (data) => this.receive(data),
      closed: () => this.closed(),
    });
    this.ot = new OperationChannels({
      state: host.state,
      assetSync: host.assetSync,
      isOpen: () => this.connection.isOpen,
      send: (frame) => this.connection.send(frame),
      editorText: (id) => host.editorText(id),
      isDirty: (id) => host.isDirty(id),
      applyRemote: (id, op, expected) => host.onRemoteOp?.(id, op, expected) ?? false,
      confirm: (id, text, rev) => host.confirm(id, text, rev),
      resync: () => void host.syncNow().catch(() => undefined),
      uploadFailed: () => host.uploadFailed(),
    });
  }

  isOpen(): boolean {
    return this.connection.isOpen;
  }

  busy(id: string): boolean {
    return this.ot.busy(id);
  }

  /** Opens the socket unless one is opening or open. */
  open(): void {
    this.connection.open();
  }

  /** Closes the socket for good (until the next `open`). */
  close(): void {
    this.connection.stop();
  }

  /** Closes the socket without reconnecting until the next `open` (the network went away). */
  pause(): void {
    this.connection.pause();
  }

  /** After an accepted REST push: the other devices sync. */
  notify(id: string): void {
    this.connection.send({ type: 'notify', noteId: id });
  }

  sendLocalOp(id: string, op: TextOperation): void {
    this.ot.local(id, op);
  }

  /** The local caret, at most every 40 ms; a move within that is dropped. */
  sendPresence(id: string, line: number, col: number, mode: string): void {
    // The note's base is warmed here, so the first edit after opening it can go live.
    if (this.host.state.has(id) && this.host.state.cachedBase(id) === undefined) void this.host.state.get(id).catch(() => undefined);
    const now = this.host.timers.now();
    if (!this.connection.isOpen || now - this.lastPresenceSentAt < PRESENCE_INTERVAL_MS) return;
    if (this.connection.send({ type: 'presence', noteId: id, line, col, mode })) this.lastPresenceSentAt = now;
  }

  private closed(): void {
    this.ot.dropAll();
    if (this.cursors.clear()) this.host.onRemoteCursors([]);
  }

  private receive(data: unknown): void {
    const message = parseLiveMessage(data);
    if (message) this.handle(message);
  }

  private handle(m: LiveMessage): void {
    switch (m.type) {
      case 'ack':
        return this.ot.ack(m.noteId, m.rev);
      case 'op':
        return this.ot.remote(m.noteId, m.rev, m.op);
      case 'presence':
        if (this.cursors.place(m)) this.host.onRemoteCursors(this.cursors.list());
        return;
      case 'leave':
        if (this.cursors.remove(m.clientId)) this.host.onRemoteCursors(this.cursors.list());
        return;
      case 'resync':
      case 'notify':
        if (m.type === 'resync' && m.noteId !== '') this.ot.drop(m.noteId);
        this.host.syncAgain();
        return;
    }
  }
}
