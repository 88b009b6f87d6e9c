import { referencedAssetPaths } from '../store/asset-references';
import type { AssetSync } from './asset-sync';
import { applyOperation, composeOperations, isIdentityOperation, transformOperations, type TextOperation } from './operation';
import type { SyncStateStore } from './sync-state';

/** One note's unacknowledged local edits. */
interface OtChannel {
  /** Sent and not yet acknowledged. */
  inFlight: TextOperation | null;
  /** Made after `inFlight` was sent, composed into one. */
  pending: TextOperation | null;
}

export interface OperationChannelsHost {
  readonly state: SyncStateStore;
  readonly assetSync: AssetSync;
  /** The socket is open. */
  isOpen(): boolean;
  /** Sends a frame when the socket is open; false otherwise. */
  send(frame: object): boolean;
  editorText(id: string): string | undefined;
  isDirty(id: string): boolean;
  /** Applies a remote edit to the open note whose text is exactly `expected`; false leaves it untouched. */
  applyRemote(id: string, op: TextOperation, expected: string): boolean;
  confirm(id: string, text: string, rev: number): Promise<void>;
  /** Hands the note back to REST: a pass now (or the running one). */
  resync(): void;
  uploadFailed(): void;
}

/**
 * The operation channels of the live channel, one per note with live
 * activity: one operation in flight, later edits composed into `pending`,
 * remote operations transformed with the local ones as first operand.
 * Invariant: for every channel, the state's `baseContent` with `inFlight`
 * and then `pending` applied equals the editor's text of the note; whatever
 * cannot be accounted for exactly drops the channel and asks REST.
 */
export class OperationChannels {
  private readonly channels = new Map<string, OtChannel>();

  constructor(private readonly host: OperationChannelsHost) {}

  /** The note has an unacknowledged operation: REST leaves it alone. */
  busy(id: string): boolean {
    const ch = this.channels.get(id);
    return !!ch && (ch.inFlight !== null || ch.pending !== null);
  }

  drop(id: string): void {
    this.channels.delete(id);
  }

  dropAll(): void {
    this.channels.clear();
  }

  /** A local edit: sent when nothing is in flight, composed onto `pending` otherwise. */
  local(id: string, op: TextOperation): void {
    const { host } = this;
    if (isIdentityOperation(op)) return;
    const base = host.state.cachedBase(id);
    if (base === undefined || !host.isOpen()) {
      // Loaded for the next edit; this one travels with the next REST push.
      if (host.state.has(id)) void host.state.get(id).catch(() => undefined);
      return;
    }
    let ch = this.channels.get(id);
    if (!ch) this.channels.set(id, (ch = { inFlight: null, pending: null }));
    const text = host.editorText(id);
    if (text !== undefined) {
      let model = base;
      if (ch.inFlight) model = applyOperation(model, ch.inFlight);
      if (ch.pending) model = applyOperation(model, ch.pending);
      if (applyOperation(model, op) !== text) {
        // The live model lost track of the editor: REST carries the note instead.
        if (!this.busy(id)) this.channels.delete(id);
        return;
      }
    }
    if (ch.inFlight === null) {
      ch.inFlight = op;
      void this.sendInFlight(id, ch);
    } else {
      ch.pending = ch.pending ? composeOperations(ch.pending, op) : op;
    }
  }

  private async sendInFlight(id: string, ch: OtChannel): Promise<void> {
    const { host } = this;
    const op = ch.inFlight!;
    // The whole text is looked at, not only what the operation inserts: a
    // reference typed key by key is complete in no single operation.
    const base = host.state.cachedBase(id) ?? '';
    const missing = referencedAssetPaths(applyOperation(base, op)).filter((p) => !host.assetSync.uploaded.has(p));
    if (missing.length > 0) {
      await host.assetSync.uploadReferenced(missing.map((p) => `![](${p})`).join('\n')).catch(() => undefined);
      // An image this page does not hold is no failure: the device that has it uploads it.
      if (missing.some((p) => host.assetSync.pending.has(p))) {
        if (this.channels.get(id) === ch) this.channels.delete(id);
        host.uploadFailed();
        return;
      }
    }
    // The channel may have been dropped, or its operation acknowledged, meanwhile.
    if (this.channels.get(id) !== ch || ch.inFlight !== op || !host.isOpen()) return;
    host.send({ type: 'op', noteId: id, baseRev: host.state.serverRev(id), op });
  }

  /** The server applied the in-flight operation as revision `rev`. */
  ack(id: string, rev: number): void {
    const { host } = this;
    const ch = this.channels.get(id);
    const base = host.state.cachedBase(id);
    if (!ch || ch.inFlight === null || !host.state.has(id)) return;
    if (rev !== host.state.serverRev(id) + 1 || base === undefined) {
      this.channels.delete(id);
      host.resync();
      return;
    }
    const text = applyOperation(base, ch.inFlight);
    host.state.set(id, rev, text);
    ch.inFlight = null;
    if (ch.pending) {
      const next = ch.pending;
      ch.pending = null;
      this.local(id, next);
    } else if (!host.isDirty(id)) {
      void host.confirm(id, text, rev).catch(() => undefined);
    }
  }

  /** Another device's operation, which produced revision `rev`. */
  remote(id: string, rev: number, op: TextOperation): void {
    const { host } = this;
    const known = host.state.has(id);
    if (known && rev <= host.state.serverRev(id)) return;
    const base = host.state.cachedBase(id);
    if (!known || rev !== host.state.serverRev(id) + 1 || base === undefined) {
      if (known && base === undefined) void host.state.get(id).catch(() => undefined);
      host.resync();
      return;
    }
    const ch = this.channels.get(id);
    let expected = base;
    if (ch?.inFlight) expected = applyOperation(expected, ch.inFlight);
    if (ch?.pending) expected = applyOperation(expected, ch.pending);
    // An operation that reaches past the text it claims to change cannot be the server's.
    if (inputLength(op) > base.length) {
      this.channels.delete(id);
      host.resync();
      return;
    }
    let theirs = op;
    if (ch?.inFlight) [ch.inFlight, theirs] = transformOperations(ch.inFlight, theirs);
    if (ch?.pending) [ch.pending, theirs] = transformOperations(ch.pending, theirs);
    if (!host.applyRemote(id, theirs, expected)) {
      this.channels.delete(id);
      host.resync();
      return;
    }
    const text = applyOperation(base, op);
    host.state.set(id, rev, text);
    void host.assetSync.downloadReferenced(text).catch(() => undefined);
  }
}

/** The length of text an operation reads: its retains and deletes. */
function inputLength(op: TextOperation): number {
  let n = 0;
  for (const c of op) {
    if (typeof c === 'number') n += c;
    else if (typeof c !== 'string') n += c.d;
  }
  return n;
}
