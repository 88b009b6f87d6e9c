import type { ChangeRecord } from '../storage/storage';

// Hands every change of a vault to this process's sockets of that vault in
// the order of the vault's counter, whichever process made it. Changes made
// here arrive at once with their acknowledgement; changes made elsewhere
// arrive as notices, sent after their commit and so in no particular order;
// anything missing in between (a notice not yet heard, lost while the
// listening connection was down, or never sent by a process that died right
// after its commit, which `sweep` finds) is read from the change log.
//
// Invariants, per vault with local sockets:
//   - changes are delivered once each, in ascending counter order, with no
//     counter skipped unless the log no longer holds it (the vault's sockets
//     are then told to resync);
//   - a change made here runs its own delivery (acknowledgement plus relay)
//     in its turn, so a client never hears its acknowledgement before the
//     revisions under it;
//   - a counter value this process is committing is reserved before its
//     COMMIT is sent: nothing is delivered from it on until the commit's
//     outcome is known, so a notice or the log (which may be faster than the
//     COMMIT's answer) never hands a sender its own change as a relay.

/** How long a gap may wait for its notice before the log is read. */
const GAP_WAIT_MS = 25;
const RETRY_MS = 500;

export interface FeedHost {
  /** Sends a frame to every local socket of the vault. */
  relayAll(vaultId: string, message: object): void;
  vaultSeq(vaultId: string): Promise<number>;
  vaultSeqs(vaultIds: readonly string[]): Promise<Map<string, number>>;
  changesBetween(vaultId: string, fromSeq: number, toSeq: number | null): Promise<ChangeRecord[]>;
}

/** Delivery of a change made here, in place of the plain relay. */
export type LocalDelivery = (change: ChangeRecord) => void;

class VaultFeed {
  /** The counter value to deliver next; null until the starting point is read. */
  next: number | null = null;
  /** The highest counter value known to be committed. */
  known = 0;
  readonly waiting = new Map<number, ChangeRecord>();
  readonly local = new Map<number, LocalDelivery>();
  readonly reserved = new Set<number>();
  timer: NodeJS.Timeout | null = null;
  reading = false;
  /** Set when notices may have been lost: read the log up to its end. */
  toEnd = false;
}

export function relayOf(change: ChangeRecord): object {
  return change.op === null
    ? { type: 'resync', noteId: change.noteId }
    : { type: 'op', noteId: change.noteId, rev: change.rev, op: JSON.parse(change.op) };
}

export class ChangeFeed {
  private readonly vaults = new Map<string, VaultFeed>();

  constructor(private readonly host: FeedHost) {}

  /** Starts following the vault (its first local socket opened). */
  open(vaultId: string): void {
    if (this.vaults.has(vaultId)) return;
    const feed = new VaultFeed();
    this.vaults.set(vaultId, feed);
    this.start(vaultId, feed);
  }

  /** Stops following the vault (its last local socket closed). */
  close(vaultId: string): void {
    const feed = this.vaults.get(vaultId);
    if (!feed) return;
    if (feed.timer) clearTimeout(feed.timer);
    this.vaults.delete(vaultId);
  }

  /** A counter value this process's transaction took and is about to commit. */
  reserve(vaultId: string, seq: number): void {
    this.vaults.get(vaultId)?.reserved.add(seq);
  }

  /** The transaction holding these reserved values failed; someone else will use them. */
  release(vaultId: string, seqs: readonly number[]): void {
    const feed = this.vaults.get(vaultId);
    if (!feed) return;
    for (const s of seqs) feed.reserved.delete(s);
    this.drain(vaultId, feed);
  }

  /**
   * A change committed by this process. `before` is the vault's counter when
   * its transaction took the lock: everything up to it is committed too.
   */
  committed(vaultId: string, change: ChangeRecord, before: number, local?: LocalDelivery): void {
    const feed = this.vaults.get(vaultId);
    feed?.reserved.delete(change.seq);
    if (!feed || (feed.next !== null && change.seq < feed.next)) {
      // No socket of the vault is left here to hear it in order (or the
      // vault was resynced past it): the sender still hears its outcome.
      local?.(change);
      return;
    }
    if (local) feed.local.set(change.seq, local);
    feed.known = Math.max(feed.known, before);
    this.add(vaultId, feed, [change], change.seq);
  }

  /** Changes another process announced; null when they must be read from the log. */
  announced(vaultId: string, changes: ChangeRecord[] | null, last: number): void {
    const feed = this.vaults.get(vaultId);
    if (feed) this.add(vaultId, feed, changes ?? [], last);
  }

  /** Notices may have been lost: every vault reads its log to the end. */
  gap(): void {
    for (const [vaultId, feed] of this.vaults) {
      feed.toEnd = true;
      this.schedule(vaultId, feed, 0);
    }
  }

  /** Compares the followed vaults' counters with the database, for changes no notice told of. */
  async sweep(): Promise<void> {
    if (this.vaults.size === 0) return;
    let seqs: Map<string, number>;
    try {
      seqs = await this.host.vaultSeqs([...this.vaults.keys()]);
    } catch {
      return;
    }
    for (const [vaultId, seq] of seqs) {
      const feed = this.vaults.get(vaultId);
      if (!feed || feed.next === null || seq <= feed.known) continue;
      feed.known = seq;
      this.drain(vaultId, feed);
    }
  }

  private start(vaultId: string, feed: VaultFeed): void {
    this.host.vaultSeq(vaultId).then(
      (seq) => {
        if (this.vaults.get(vaultId) !== feed) return;
        // Changes heard meanwhile are delivered even when they are older.
        let next = seq + 1;
        for (const s of feed.waiting.keys()) next = Math.min(next, s);
        feed.next = next;
        feed.known = Math.max(feed.known, seq);
        this.drain(vaultId, feed);
      },
      () => {
        if (this.vaults.get(vaultId) === feed) setTimeout(() => this.start(vaultId, feed), RETRY_MS).unref();
      },
    );
  }

  private add(vaultId: string, feed: VaultFeed, changes: readonly ChangeRecord[], last: number): void {
    feed.known = Math.max(feed.known, last);
    for (const c of changes) if (feed.next === null || c.seq >= feed.next) feed.waiting.set(c.seq, c);
    this.drain(vaultId, feed);
  }

  private drain(vaultId: string, feed: VaultFeed): void {
    if (feed.next === null) return;
    for (;;) {
      const change = feed.waiting.get(feed.next);
      if (!change || feed.reserved.has(feed.next)) break;
      feed.waiting.delete(feed.next);
      const local = feed.local.get(feed.next);
      feed.local.delete(feed.next);
      feed.next++;
      try {
        if (local) local(change);
        else this.host.relayAll(vaultId, relayOf(change));
      } catch {
        // One delivery's failure must not stop the ones after it.
      }
    }
    if ((feed.known >= feed.next && !feed.reserved.has(feed.next)) || feed.toEnd) this.schedule(vaultId, feed, GAP_WAIT_MS);
  }

  private schedule(vaultId: string, feed: VaultFeed, delay: number): void {
    if (feed.timer || feed.reading || feed.next === null) return;
    feed.timer = setTimeout(() => {
      feed.timer = null;
      void this.read(vaultId, feed);
    }, delay);
    feed.timer.unref();
  }

  /** Reads the missing changes from the log. */
  private async read(vaultId: string, feed: VaultFeed): Promise<void> {
    const from = feed.next;
    if (from === null || (!feed.toEnd && (feed.known < from || feed.waiting.has(from)))) return;
    const toEnd = feed.toEnd;
    feed.toEnd = false;
    feed.reading = true;
    let rows: ChangeRecord[];
    try {
      rows = await this.host.changesBetween(vaultId, from, toEnd ? null : feed.known);
    } catch {
      feed.reading = false;
      if (toEnd) feed.toEnd = true;
      if (this.vaults.get(vaultId) === feed) this.schedule(vaultId, feed, RETRY_MS);
      return;
    }
    feed.reading = false;
    if (this.vaults.get(vaultId) !== feed || feed.next !== from) {
      this.drain(vaultId, feed);
      return;
    }
    if (rows.length && rows[0].seq > from) {
      // The log was trimmed past what this process delivered: its clients
      // cannot be brought up to date change by change.
      this.skipTo(vaultId, feed, rows[0].seq);
    } else if (!rows.length && !toEnd && feed.known >= from) {
      this.skipTo(vaultId, feed, feed.known + 1);
    }
    this.add(vaultId, feed, rows, rows.length ? rows[rows.length - 1].seq : 0);
  }

  private skipTo(vaultId: string, feed: VaultFeed, next: number): void {
    feed.next = next;
    this.host.relayAll(vaultId, { type: 'resync' });
    // Changes made here are still acknowledged; their clients resync anyway.
    for (const [s, local] of [...feed.local]) {
      if (s >= next) continue;
      feed.local.delete(s);
      const change = feed.waiting.get(s);
      if (change) local(change);
    }
    for (const s of [...feed.waiting.keys()]) if (s < next) feed.waiting.delete(s);
  }
}
