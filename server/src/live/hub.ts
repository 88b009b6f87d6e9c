import type { IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type RawData, type WebSocket } from 'ws';
import type { Logger } from '../log';
import { isNoteId, isRevision, isTextOperation } from '../notes/note-input';
import type { LiveResult, NoteService } from '../notes/note-service';
import type { PreferenceService } from '../prefs/preference-service';
import type { Tickets } from './tickets';

// The live channel: one WebSocket per device, grouped by vault. There are no
// subscriptions; every message goes to the vault's other sockets.
//
// Invariants:
//   - an operation is acknowledged and relayed only after it is stored, and
//     in revision order (the note service calls back in that order);
//   - a bad frame affects only its own socket: it is ignored or answered
//     with "resync", and an oversized one closes that socket with 1009;
//   - a socket that cannot keep up with its relays is closed rather than
//     allowed to grow without bound.

export const MAX_FRAME = 16 * 1024 * 1024;
const MAX_BUFFERED = 8 * 1024 * 1024;
const MAX_OUTSTANDING_OPS = 64;
const PRESENCE_INTERVAL_MS = 20;
const PING_INTERVAL_MS = 30_000;
const CLIENT_ID = /^[A-Za-z0-9_-]{1,64}$/;
const MODE = /^[a-z-]{1,16}$/;

interface Connection {
  readonly ws: WebSocket;
  readonly clientId: string;
  readonly vaultId: string;
  outstanding: number;
  lastPresenceAt: number;
  alive: boolean;
}

function refuse(socket: Duplex, status: number, reason: string): void {
  socket.end(`HTTP/1.1 ${status} ${reason}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}

export class LiveHub {
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME, perMessageDeflate: false });
  private readonly vaults = new Map<string, Set<Connection>>();
  private readonly pinger: NodeJS.Timeout;
  private readonly corked = new Set<{ cork(): void; uncork(): void }>();

  constructor(
    private readonly notes: NoteService,
    private readonly prefs: PreferenceService,
    private readonly tickets: Tickets,
    private readonly log: Logger,
  ) {
    this.pinger = setInterval(() => this.ping(), PING_INTERVAL_MS);
    this.pinger.unref();
  }

  get socketCount(): number {
    let n = 0;
    for (const set of this.vaults.values()) n += set.size;
    return n;
  }

  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer, url: URL): void {
    if (url.pathname !== '/ws/sync') return refuse(socket, 404, 'Not Found');
    const ticket = url.searchParams.get('ticket');
    const holder = ticket ? this.tickets.redeem(ticket) : null;
    if (!holder) {
      this.log.info('ws refused', { reason: ticket ? 'bad ticket' : 'no ticket' });
      return refuse(socket, 401, 'Unauthorized');
    }
    const clientId = url.searchParams.get('clientId') ?? '';
    const version = url.searchParams.get('v');
    if (!CLIENT_ID.test(clientId) || (version !== null && version !== '2')) {
      this.log.info('ws refused', { reason: 'bad parameters' });
      return refuse(socket, 400, 'Bad Request');
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => this.attach(ws, clientId, holder.vaultId));
  }

  /** Sends `message` to every socket of the vault except `except`. */
  relay(vaultId: string, message: object, except?: Connection): void {
    const set = this.vaults.get(vaultId);
    if (!set || set.size === 0) return;
    const text = JSON.stringify(message);
    for (const c of set) if (c !== except) this.send(c, text);
  }

  closeAll(code: number, reason: string): void {
    clearInterval(this.pinger);
    for (const set of this.vaults.values()) for (const c of set) c.ws.close(code, reason);
  }

  private attach(ws: WebSocket, clientId: string, vaultId: string): void {
    const conn: Connection = { ws, clientId, vaultId, outstanding: 0, lastPresenceAt: 0, alive: true };
    let set = this.vaults.get(vaultId);
    if (!set) {
      set = new Set();
      this.vaults.set(vaultId, set);
      // Loads the display name that presence frames carry.
      this.prefs.get(vaultId).catch(() => {});
    }
    set.add(conn);
    this.log.info('ws open', { vault: vaultId.slice(0, 8), client: clientId });
    ws.on('message', (data, isBinary) => {
      if (!isBinary) this.receive(conn, data);
    });
    ws.on('pong', () => {
      conn.alive = true;
    });
    ws.on('error', () => {});
    ws.on('close', (code) => this.detach(conn, code));
  }

  private detach(conn: Connection, code: number): void {
    const set = this.vaults.get(conn.vaultId);
    if (!set || !set.delete(conn)) return;
    this.log.info('ws close', { vault: conn.vaultId.slice(0, 8), client: conn.clientId, code });
    if (set.size === 0) {
      this.vaults.delete(conn.vaultId);
      this.prefs.forget(conn.vaultId);
      return;
    }
    for (const c of set) if (c.clientId === conn.clientId) return;
    this.relay(conn.vaultId, { type: 'leave', clientId: conn.clientId });
  }

  private receive(conn: Connection, data: RawData): void {
    let msg: unknown;
    try {
      msg = JSON.parse(data.toString());
    } catch {
      return;
    }
    if (msg === null || typeof msg !== 'object') return;
    const m = msg as Record<string, unknown>;
    switch (m.type) {
      case 'op':
        return this.receiveOp(conn, m);
      case 'presence':
        return this.receivePresence(conn, m);
      case 'notify':
        return this.relay(conn.vaultId, isNoteId(m.noteId) ? { type: 'notify', noteId: m.noteId } : { type: 'notify' }, conn);
      default:
        return;
    }
  }

  private receiveOp(conn: Connection, m: Record<string, unknown>): void {
    const noteId = m.noteId;
    if (!isNoteId(noteId)) return;
    if (!isRevision(m.baseRev) || !isTextOperation(m.op) || conn.outstanding >= MAX_OUTSTANDING_OPS) {
      this.send(conn, JSON.stringify({ type: 'resync', noteId }));
      return;
    }
    conn.outstanding++;
    const done = (result: LiveResult): void => {
      conn.outstanding--;
      if (result.kind === 'resync') {
        this.send(conn, JSON.stringify({ type: 'resync', noteId }));
        return;
      }
      this.send(conn, JSON.stringify({ type: 'ack', noteId, rev: result.rev }));
      this.relay(conn.vaultId, { type: 'op', noteId, rev: result.rev, op: result.op }, conn);
    };
    this.notes.applyLive(conn.vaultId, noteId, m.baseRev, m.op, done).catch(() => done({ kind: 'resync' }));
  }

  private receivePresence(conn: Connection, m: Record<string, unknown>): void {
    if (!isNoteId(m.noteId)) return;
    const now = Date.now();
    if (now - conn.lastPresenceAt < PRESENCE_INTERVAL_MS) return;
    conn.lastPresenceAt = now;
    const count = (v: unknown): number =>
      typeof v === 'number' && Number.isFinite(v) ? Math.min(Math.max(0, Math.floor(v)), 1e9) : 0;
    const out: Record<string, unknown> = {
      type: 'presence',
      clientId: conn.clientId,
      noteId: m.noteId,
      line: count(m.line),
      col: count(m.col),
      mode: typeof m.mode === 'string' && MODE.test(m.mode) ? m.mode : 'normal',
    };
    const name = this.prefs.displayName(conn.vaultId);
    if (name) out.displayName = name;
    this.relay(conn.vaultId, out, conn);
  }

  private send(conn: Connection, text: string): void {
    const ws = conn.ws;
    if (ws.readyState !== ws.OPEN) return;
    if (ws.bufferedAmount > MAX_BUFFERED) {
      this.log.info('ws overflow', { vault: conn.vaultId.slice(0, 8), client: conn.clientId });
      ws.terminate();
      return;
    }
    // Everything sent to a socket in one turn of the loop (all the
    // acknowledgements and relays of a commit) leaves in one write.
    const raw = (ws as unknown as { _socket?: { cork(): void; uncork(): void } })._socket;
    if (raw && !this.corked.has(raw)) {
      raw.cork();
      this.corked.add(raw);
      if (this.corked.size === 1) process.nextTick(() => this.uncorkAll());
    }
    ws.send(text);
  }

  private uncorkAll(): void {
    for (const raw of this.corked) raw.uncork();
    this.corked.clear();
  }

  private ping(): void {
    for (const set of this.vaults.values()) {
      for (const c of set) {
        if (!c.alive) {
          c.ws.terminate();
          continue;
        }
        c.alive = false;
        c.ws.ping();
      }
    }
  }
}
