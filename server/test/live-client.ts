import {
  applyOperation,
  composeOperations,
  transformOperations,
  type TextOperation,
} from '../../page/sync/operation';
import { call, openSocket, type Account, type TestServer, type TestSocket } from './harness';

// One device editing one note over the live channel, by the client's rules:
// one operation in flight, later edits composed into `pending`, remote
// operations transformed with the local ones as the first operand.
// Invariant: baseContent + inFlight + pending === text.

export class LiveClient {
  text = '';
  baseContent = '';
  serverRev = 0;
  inFlight: TextOperation | null = null;
  pending: TextOperation | null = null;
  socket: TestSocket | null = null;
  readonly errors: string[] = [];
  private ready = false;
  private early: { rev: number; op: TextOperation }[] = [];

  constructor(
    private readonly server: TestServer,
    private readonly account: Account,
    readonly clientId: string,
    private readonly noteId: string,
  ) {}

  get idle(): boolean {
    return this.inFlight === null && this.pending === null;
  }

  /** Opens a socket, then takes the server's text from a pull (operations that arrive meanwhile wait). */
  async connect(): Promise<void> {
    this.ready = false;
    this.early = [];
    const socket = await openSocket(this.server, this.account, this.clientId);
    this.socket = socket;
    socket.ws.on('message', (data) => this.receive(JSON.parse(data.toString())));
    const pulled = await call(this.server, this.account, 'GET', '/api/v2/sync?since=0');
    const note = pulled.body.notes.find((n: { id: string }) => n.id === this.noteId);
    this.text = this.baseContent = note.content;
    this.serverRev = note.rev;
    this.ready = true;
    for (const m of this.early.splice(0)) this.remote(m.rev, m.op);
  }

  disconnect(): void {
    this.socket?.ws.close(1000, 'bye');
    this.socket = null;
  }

  edit(op: TextOperation): void {
    this.text = applyOperation(this.text, op);
    if (this.inFlight === null) {
      this.inFlight = op;
      this.sendInFlight();
    } else {
      this.pending = this.pending ? composeOperations(this.pending, op) : op;
    }
  }

  private sendInFlight(): void {
    this.socket!.send({ type: 'op', noteId: this.noteId, baseRev: this.serverRev, op: this.inFlight });
  }

  private receive(m: { type: string; noteId?: string; rev?: number; op?: TextOperation }): void {
    if (m.noteId !== this.noteId) return;
    if (m.type === 'resync') this.errors.push(`resync at ${this.serverRev}`);
    if (m.type === 'ack') {
      if (!this.inFlight || m.rev !== this.serverRev + 1) {
        this.errors.push(`ack ${m.rev} at ${this.serverRev}`);
        return;
      }
      this.baseContent = applyOperation(this.baseContent, this.inFlight);
      this.serverRev = m.rev;
      this.inFlight = this.pending;
      this.pending = null;
      if (this.inFlight) this.sendInFlight();
    }
    if (m.type === 'op') {
      if (!this.ready) this.early.push({ rev: m.rev!, op: m.op! });
      else this.remote(m.rev!, m.op!);
    }
  }

  private remote(rev: number, op: TextOperation): void {
    if (rev <= this.serverRev) return;
    if (rev !== this.serverRev + 1) {
      this.errors.push(`op ${rev} at ${this.serverRev}`);
      return;
    }
    let theirs = op;
    if (this.inFlight) [this.inFlight, theirs] = transformOperations(this.inFlight, theirs);
    if (this.pending) [this.pending, theirs] = transformOperations(this.pending, theirs);
    this.text = applyOperation(this.text, theirs);
    this.baseContent = applyOperation(this.baseContent, op);
    this.serverRev = rev;
  }
}
