import {
  applyOperation,
  diffToOperation,
  transformOperations,
  type TextOperation,
} from '../../../page/sync/operation';
import type { Clock } from '../clock';
import type { HistoryRecord, NoteRecord, Storage } from '../storage/storage';
import { CommitQueue, type BatchWriter } from './commit-queue';
import { consumedLength, isWellFormed, MAX_NOTE_LENGTH, type PushInput } from './note-input';

// The notes of every vault: REST pushes and pulls, history and live
// operations, all sharing one revision line per note and one change counter
// per vault.
//
// Invariants:
//   - the cache holds each loaded note's newest state, staged writes
//     included; storage holds the same minus the open batch;
//   - a note's revision and a vault's counter rise by exactly 1 per change;
//   - `ops` holds the operations that produced the newest revisions, ending
//     at `rev`, so an operation on a recent base can be transformed;
//   - nothing is answered before the batch holding it is stored.

export const HISTORY_DAYS = 30;
/** Live edits take a history checkpoint of the text before them at most this often. */
const CHECKPOINT_MS = 5 * 60_000;
/** Operations kept in memory per note; older bases are told to resync. */
const OPS_IN_MEMORY = 512;
/** Operations kept in storage per note (useful only after a restart). */
const OPS_STORED = 1000;
const MAX_CACHED_NOTES = 20_000;

interface LiveNote {
  readonly vaultId: string;
  readonly id: string;
  exists: boolean;
  rev: number;
  seq: number;
  content: string;
  updatedAt: number;
  deletedAt: number | null;
  ops: TextOperation[];
  lastCheckpointAt: number;
  /** Writes staged and not yet stored; such a note is never evicted. */
  staged: number;
}

export interface RemoteNote {
  readonly id: string;
  readonly rev: number;
  readonly content: string;
  readonly deletedAt: number | null;
}

export type PushResult =
  | { readonly kind: 'accepted'; readonly note: RemoteNote; readonly op: TextOperation | null }
  | { readonly kind: 'conflict'; readonly remote: RemoteNote };

export type LiveResult =
  | { readonly kind: 'applied'; readonly rev: number; readonly op: TextOperation }
  | { readonly kind: 'resync' };

function remoteOf(n: LiveNote): RemoteNote {
  return { id: n.id, rev: n.rev, content: n.content, deletedAt: n.deletedAt };
}

function recordOf(n: LiveNote): NoteRecord {
  return {
    vaultId: n.vaultId,
    id: n.id,
    rev: n.rev,
    seq: n.seq,
    content: n.content,
    updatedAt: n.updatedAt,
    deletedAt: n.deletedAt,
  };
}

export class NoteService {
  private readonly notes = new Map<string, LiveNote>();
  private readonly loading = new Map<string, Promise<LiveNote>>();
  private readonly vaultSeqs = new Map<string, number>();
  private readonly queue: CommitQueue;

  constructor(
    private readonly storage: Storage,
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
    if ((note.exists && note.deletedAt !== null) || input.baseRev !== note.rev) {
      const remote = remoteOf(note);
      // Answered once what it shows is stored, like everything else.
      await this.queue.barrier();
      return { kind: 'conflict', remote };
    }
    const now = this.clock.now();
    const previous = note.content;
    const existed = note.exists;
    let op: TextOperation | null = null;
    let entry: HistoryRecord | null = null;
    if (input.deletion) {
      if (existed) entry = { vaultId, noteId: note.id, content: previous, savedAt: now, deleted: true };
      note.content = '';
      note.deletedAt = now;
      note.ops = [];
    } else {
      if (existed && previous !== input.content) {
        entry = { vaultId, noteId: note.id, content: previous, savedAt: now, deleted: false };
      }
      op = diffToOperation(previous, input.content);
      note.content = input.content;
      note.ops.push(op);
    }
    if (entry) note.lastCheckpointAt = now;
    note.exists = true;
    note.updatedAt = now;
    this.advance(note);
    const accepted = remoteOf(note);
    await new Promise<void>((resolve, reject) => {
      this.stage(note, accepted.rev, op, entry, (error) => (error ? reject(error) : resolve()));
    });
    return { kind: 'accepted', note: accepted, op };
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
    const behind = note.rev - baseRev;
    if (!note.exists || note.deletedAt !== null || behind < 0 || behind > note.ops.length) {
      done({ kind: 'resync' });
      return;
    }
    let transformed = op;
    for (let i = note.ops.length - behind; i < note.ops.length; i++) {
      transformed = transformOperations(transformed, note.ops[i])[0];
    }
    if (consumedLength(transformed) > note.content.length) {
      done({ kind: 'resync' });
      return;
    }
    const text = applyOperation(note.content, transformed);
    if (text.length > MAX_NOTE_LENGTH || !isWellFormed(text)) {
      done({ kind: 'resync' });
      return;
    }
    const now = this.clock.now();
    let entry: HistoryRecord | null = null;
    if (now - note.lastCheckpointAt >= CHECKPOINT_MS && note.content !== text) {
      entry = { vaultId, noteId, content: note.content, savedAt: now, deleted: false };
      note.lastCheckpointAt = now;
    }
    note.content = text;
    note.updatedAt = now;
    note.ops.push(transformed);
    const rev = this.advance(note);
    this.stage(note, rev, transformed, entry, (error) =>
      done(error ? { kind: 'resync' } : { kind: 'applied', rev, op: transformed }),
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
    if (note.ops.length > 2 * OPS_IN_MEMORY) note.ops = note.ops.slice(-OPS_IN_MEMORY);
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
        if (rev % 100 === 0 && rev > OPS_STORED) w.dropOpsThrough(note.vaultId, note.id, rev - OPS_STORED);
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
    const ops: TextOperation[] = [];
    if (record && record.deletedAt === null && record.rev > 0) {
      const stored = await this.storage.loadOps(
        vaultId,
        noteId,
        Math.max(0, record.rev - OPS_IN_MEMORY),
        OPS_IN_MEMORY,
      );
      // Only an unbroken run ending at the current revision is usable.
      let expect = record.rev;
      for (let i = stored.length - 1; i >= 0 && stored[i].rev === expect; i--, expect--) {
        ops.unshift(JSON.parse(stored[i].op) as TextOperation);
      }
    }
    const existing = this.notes.get(key);
    if (existing) return existing;
    const note: LiveNote = {
      vaultId,
      id: noteId,
      exists: record !== null,
      rev: record?.rev ?? 0,
      seq: record?.seq ?? 0,
      content: record?.content ?? '',
      updatedAt: record?.updatedAt ?? 0,
      deletedAt: record?.deletedAt ?? null,
      ops,
      lastCheckpointAt: 0,
      staged: 0,
    };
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
