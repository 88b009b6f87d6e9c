import type { TextOperation } from '../../../page/sync/operation';
import type { Clock } from '../clock';
import type { BatchStorage, HistoryRecord } from '../storage/storage';
import { CommitQueue, type BatchWriter } from './commit-queue';
import {
  liveChange,
  OPS_IN_MEMORY,
  opsToDrop,
  pushChange,
  recordOf,
  remoteOf,
  stateOf,
  type NoteState,
  type RemoteNote,
} from './note-changes';
import type { PushInput } from './note-input';
import { HISTORY_DAYS, type LiveResult, type Notes, type PushResult } from './notes';

// The notes of every vault when one process owns the storage: REST pushes
// and pulls, history and live operations, all sharing one revision line per
// note and one change counter per vault.
//
// Invariants:
//   - the cache holds each loaded note's newest state, staged writes
//     included; storage holds the same minus the open batch;
//   - a note's revision and a vault's counter rise by exactly 1 per change;
//   - nothing is answered before the batch holding it is stored.

const MAX_CACHED_NOTES = 20_000;

interface LiveNote extends NoteState {
  /** Writes staged and not yet stored; such a note is never evicted. */
  staged: number;
}

export class NoteService implements Notes {
  private readonly notes = new Map<string, LiveNote>();
  private readonly loading = new Map<string, Promise<LiveNote>>();
  private readonly vaultSeqs = new Map<string, number>();
  private readonly queue: CommitQueue;

  constructor(
    private readonly storage: BatchStorage,
    private readonly clock: Clock,
  ) {
    this.queue = new CommitQueue(storage, () => this.forgetAll());
  }

  /** Resolves once every write staged so far is stored. */
  settled(): Promise<void> {
    return this.queue.barrier();
  }

  async push(vaultId: string, input: PushInput): Promise<PushResult> {
    const note = await this.ready(vaultId, input.id);
    const change = pushChange(note, input, this.clock.now());
    if (change.kind === 'conflict') {
      const remote = remoteOf(note);
      // Answered once what it shows is stored, like everything else.
      await this.queue.barrier();
      return { kind: 'conflict', remote };
    }
    this.advance(note);
    const accepted = remoteOf(note);
    await new Promise<void>((resolve, reject) => {
      this.stage(note, accepted.rev, change.op, change.entry, (error) => (error ? reject(error) : resolve()));
    });
    return { kind: 'accepted', note: accepted, op: change.op };
  }

  /**
   * Applies a live operation made on `baseRev`, transformed against the
   * revisions after it with the incoming operation as the first operand.
   * `done` runs once it is stored (or refused), in revision order.
   */
  async applyLive(
    vaultId: string,
    noteId: string,
    baseRev: number,
    op: TextOperation,
    done: (result: LiveResult) => void,
  ): Promise<void> {
    const cached = this.notes.get(`${vaultId}\n${noteId}`);
    const note = cached && this.vaultSeqs.has(vaultId) ? cached : await this.ready(vaultId, noteId);
    const change = liveChange(note, baseRev, op, this.clock.now());
    if (change.kind === 'resync') {
      done({ kind: 'resync' });
      return;
    }
    const rev = this.advance(note);
    this.stage(note, rev, change.op, change.entry, (error) =>
      done(error ? { kind: 'resync' } : { kind: 'applied', rev, op: change.op }),
    );
  }

  async pull(vaultId: string, since: number): Promise<{ seq: number; notes: RemoteNote[] }> {
    const { seq, notes } = await this.storage.changesSince(vaultId, since);
    return { seq, notes: notes.map((n) => ({ id: n.id, rev: n.rev, content: n.content, deletedAt: n.deletedAt })) };
  }

  async history(vaultId: string): Promise<{ id: string; content: string; savedAt: number; deleted: boolean }[]> {
    const entries = await this.storage.historySince(vaultId, this.clock.now() - HISTORY_DAYS * 86_400_000);
    return entries.map((h) => ({ id: h.noteId, content: h.content, savedAt: h.savedAt, deleted: h.deleted }));
  }

  /** Visits the text of every live note and history entry of the vault, as stored. */
  forEachText(vaultId: string, visit: (text: string) => void): Promise<void> {
    return this.storage.forEachVaultText(vaultId, visit);
  }

  async pruneHistory(): Promise<void> {
    await this.storage.deleteHistoryBefore(this.clock.now() - HISTORY_DAYS * 86_400_000);
  }

  /**
   * The note and its vault's counter, both cached. Checked after the last
   * wait: a note evicted or dropped meanwhile is loaded again, so a change is
   * never made to a copy that is no longer the cached one.
   */
  private async ready(vaultId: string, noteId: string): Promise<LiveNote> {
    const key = `${vaultId}\n${noteId}`;
    for (;;) {
      await this.vaultSeq(vaultId);
      const note = await this.note(vaultId, noteId);
      if (this.notes.get(key) === note && this.vaultSeqs.has(vaultId)) return note;
    }
  }

  private advance(note: LiveNote): number {
    const seq = (this.vaultSeqs.get(note.vaultId) ?? 0) + 1;
    this.vaultSeqs.set(note.vaultId, seq);
    note.seq = seq;
    return ++note.rev;
  }

  private stage(
    note: LiveNote,
    rev: number,
    op: TextOperation | null,
    entry: HistoryRecord | null,
    done: (error: Error | null) => void,
  ): void {
    note.staged++;
    const record = recordOf(note);
    const seq = this.vaultSeqs.get(note.vaultId) ?? 0;
    this.queue.stage(
      (w: BatchWriter) => {
        w.note(record);
        w.vaultSeq(note.vaultId, seq);
        if (op) w.op(note.vaultId, note.id, { rev, op: JSON.stringify(op) });
        if (entry) w.history(entry);
        const drop = opsToDrop(rev);
        if (drop !== null) w.dropOpsThrough(note.vaultId, note.id, drop);
      },
      (error) => {
        note.staged--;
        done(error);
      },
    );
  }

  /** After a failed commit nothing in memory can be trusted; reload from storage. */
  private forgetAll(): void {
    this.notes.clear();
    this.vaultSeqs.clear();
  }

  private async vaultSeq(vaultId: string): Promise<number> {
    const known = this.vaultSeqs.get(vaultId);
    if (known !== undefined) return known;
    const stored = await this.storage.vaultSeq(vaultId);
    // Another caller may have loaded it (and staged on top) meanwhile.
    const now = this.vaultSeqs.get(vaultId);
    if (now !== undefined) return now;
    this.vaultSeqs.set(vaultId, stored);
    return stored;
  }

  private note(vaultId: string, noteId: string): Promise<LiveNote> {
    const key = `${vaultId}\n${noteId}`;
    const cached = this.notes.get(key);
    if (cached) {
      // Refresh its place in the eviction order.
      this.notes.delete(key);
      this.notes.set(key, cached);
      return Promise.resolve(cached);
    }
    let pending = this.loading.get(key);
    if (!pending) {
      pending = this.load(vaultId, noteId).finally(() => this.loading.delete(key));
      this.loading.set(key, pending);
    }
    return pending;
  }

  private async load(vaultId: string, noteId: string): Promise<LiveNote> {
    const key = `${vaultId}\n${noteId}`;
    const record = await this.storage.loadNote(vaultId, noteId);
    const stored =
      record && record.deletedAt === null && record.rev > 0
        ? await this.storage.loadOps(vaultId, noteId, Math.max(0, record.rev - OPS_IN_MEMORY), OPS_IN_MEMORY)
        : [];
    const existing = this.notes.get(key);
    if (existing) return existing;
    const note: LiveNote = { ...stateOf(vaultId, noteId, record, stored), staged: 0 };
    this.notes.set(key, note);
    this.evict();
    return note;
  }

  private evict(): void {
    if (this.notes.size <= MAX_CACHED_NOTES) return;
    for (const [key, n] of this.notes) {
      if (this.notes.size <= MAX_CACHED_NOTES) break;
      if (n.staged === 0) this.notes.delete(key);
    }
  }
}
