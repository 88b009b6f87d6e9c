import { applyOperation, type TextOperation } from '../../../page/sync/operation';
import type { ChangeFeed } from '../cluster/change-feed';
import { CHANGES_CHANNEL, encodeChanges } from '../cluster/notices';
import type { Clock } from '../clock';
import type { ChangeRecord, HistoryRecord, LockedVaults, NoteBatch, NoteRecord, OpRecord, SharedStorage } from '../storage/storage';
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

// The notes of every vault when several server processes share one
// database. Requests wait in a lane (vaults are spread over the lanes by id);
// each lane runs one transaction at a time, which locks the vaults of its
// requests, brings its cached notes up to the stored revisions, applies the
// requests in arrival order and stores them. Revisions and change counters
// are thus handed out under the database's lock, never from memory alone.
//
// Invariants:
//   - a cached note is trusted only after its revision was compared with the
//     stored one under the vault's lock; one behind is brought forward with
//     the stored operations, or loaded again;
//   - a vault always uses the same lane, so two transactions of this process
//     never touch one note at once;
//   - a note changed by a transaction that failed is dropped from the cache;
//   - nothing is answered before the transaction holding it committed, and a
//     live operation is acknowledged in its vault's change order (ChangeFeed).

const LANES = 4;
const MAX_CACHED_NOTES = 20_000;

type Job =
  | {
      readonly kind: 'push';
      readonly vaultId: string;
      readonly noteId: string;
      readonly input: PushInput;
      readonly resolve: (result: PushResult) => void;
      readonly reject: (error: Error) => void;
    }
  | {
      readonly kind: 'live';
      readonly vaultId: string;
      readonly noteId: string;
      readonly baseRev: number;
      readonly op: TextOperation;
      readonly done: (result: LiveResult) => void;
    };

/** What one job came to inside the transaction. */
type Outcome =
  | { readonly kind: 'refused'; readonly remote: RemoteNote }
  | { readonly kind: 'changed'; readonly note: RemoteNote; readonly op: TextOperation | null; readonly change: ChangeRecord };

interface Lane {
  jobs: Job[];
  busy: Promise<void> | null;
  scheduled: boolean;
}

const keyOf = (vaultId: string, noteId: string): string => `${vaultId}\n${noteId}`;

function laneOf(vaultId: string): number {
  let h = 0;
  for (let i = 0; i < vaultId.length; i++) h = (h * 31 + vaultId.charCodeAt(i)) | 0;
  return Math.abs(h) % LANES;
}

function asError(e: unknown): Error {
  return e instanceof Error ? e : new Error(String(e));
}

export class SharedNoteService implements Notes {
  private readonly cache = new Map<string, NoteState>();
  private readonly lanes: Lane[] = Array.from({ length: LANES }, () => ({ jobs: [], busy: null, scheduled: false }));

  constructor(
    private readonly storage: SharedStorage,
    private readonly clock: Clock,
    private readonly feed: ChangeFeed,
    /** This process's name in the notices it sends. */
    private readonly origin: string,
  ) {}

  async settled(): Promise<void> {
    for (;;) {
      const busy = this.lanes.filter((l) => l.busy || l.jobs.length).map((l) => l.busy ?? Promise.resolve());
      if (!busy.length) return;
      await Promise.all(busy);
      await new Promise((r) => setImmediate(r));
    }
  }

  push(vaultId: string, input: PushInput): Promise<PushResult> {
    return new Promise((resolve, reject) => this.enqueue({ kind: 'push', vaultId, noteId: input.id, input, resolve, reject }));
  }

  async applyLive(vaultId: string, noteId: string, baseRev: number, op: TextOperation, done: (result: LiveResult) => void): Promise<void> {
    this.enqueue({ kind: 'live', vaultId, noteId, baseRev, op, done });
  }

  async pull(vaultId: string, since: number): Promise<{ seq: number; notes: RemoteNote[] }> {
    const { seq, notes } = await this.storage.changesSince(vaultId, since);
    return { seq, notes: notes.map((n) => ({ id: n.id, rev: n.rev, content: n.content, deletedAt: n.deletedAt })) };
  }

  async history(vaultId: string): Promise<{ id: string; content: string; savedAt: number; deleted: boolean }[]> {
    const entries = await this.storage.historySince(vaultId, this.clock.now() - HISTORY_DAYS * 86_400_000);
    return entries.map((h) => ({ id: h.noteId, content: h.content, savedAt: h.savedAt, deleted: h.deleted }));
  }

  forEachText(vaultId: string, visit: (text: string) => void): Promise<void> {
    return this.storage.forEachVaultText(vaultId, visit);
  }

  async pruneHistory(): Promise<void> {
    await this.storage.deleteHistoryBefore(this.clock.now() - HISTORY_DAYS * 86_400_000);
  }

  private enqueue(job: Job): void {
    const lane = this.lanes[laneOf(job.vaultId)];
    lane.jobs.push(job);
    this.schedule(lane);
  }

  private schedule(lane: Lane): void {
    if (lane.scheduled || lane.busy) return;
    lane.scheduled = true;
    // After the pending socket reads of this loop turn, so that what arrived
    // together is stored in one transaction.
    setImmediate(() => {
      lane.scheduled = false;
      if (lane.busy || !lane.jobs.length) return;
      const jobs = lane.jobs;
      lane.jobs = [];
      lane.busy = this.run(jobs).finally(() => {
        lane.busy = null;
        if (lane.jobs.length) this.schedule(lane);
      });
    });
  }

  private async run(jobs: Job[]): Promise<void> {
    const keys = [...new Map(jobs.map((j) => [keyOf(j.vaultId, j.noteId), { vaultId: j.vaultId, noteId: j.noteId }])).values()];
    let outcomes: Outcome[];
    let before: ReadonlyMap<string, number>;
    let notices: string[] = [];
    let reserved: (ChangeRecord & { vaultId: string })[] = [];
    try {
      [outcomes, before] = await this.storage.lockVaults(
        jobs.map((j) => j.vaultId),
        async (locked) => {
          const notes = await this.refresh(locked, keys);
          const write = this.apply(jobs, notes, locked.seqs);
          // From here on only the write and the COMMIT remain.
          reserved = write.changes;
          notices = write.notices;
          for (const c of reserved) this.feed.reserve(c.vaultId, c.seq);
          return { ...write, result: [write.result, locked.seqs] as [Outcome[], ReadonlyMap<string, number>] };
        },
      );
    } catch (e) {
      // What the failed transaction did to the cached notes was never stored.
      for (const k of keys) this.cache.delete(keyOf(k.vaultId, k.noteId));
      for (const vaultId of new Set(reserved.map((c) => c.vaultId))) {
        this.feed.release(
          vaultId,
          reserved.filter((c) => c.vaultId === vaultId).map((c) => c.seq),
        );
      }
      const error = asError(e);
      for (const job of jobs) {
        if (job.kind === 'push') job.reject(error);
        else job.done({ kind: 'resync' });
      }
      return;
    }
    // Announced after the commit; a notice lost to a crash right here is
    // made up for by the change log (see ChangeFeed).
    this.storage.notify(CHANGES_CHANNEL, notices).catch(() => {});
    jobs.forEach((job, i) => this.answer(job, outcomes[i], before.get(job.vaultId) ?? 0));
  }

  /** Tells a job's caller its outcome; changes go through the feed, in counter order. */
  private answer(job: Job, outcome: Outcome, before: number): void {
    if (job.kind === 'push') {
      if (outcome.kind === 'refused') {
        job.resolve({ kind: 'conflict', remote: outcome.remote });
        return;
      }
      this.feed.committed(job.vaultId, outcome.change, before);
      job.resolve({ kind: 'accepted', note: outcome.note, op: outcome.op });
      return;
    }
    if (outcome.kind === 'refused' || outcome.op === null) {
      job.done({ kind: 'resync' });
      return;
    }
    const { rev } = outcome.note;
    const op = outcome.op;
    this.feed.committed(job.vaultId, outcome.change, before, () => job.done({ kind: 'applied', rev, op }));
  }

  /**
   * The batch's notes as stored, from the cache where it is current. Runs
   * under the vaults' lock, in at most four statements however many notes.
   */
  private async refresh(locked: LockedVaults, keys: { vaultId: string; noteId: string }[]): Promise<Map<string, NoteState>> {
    const stored = await locked.revisions(keys);
    const notes = new Map<string, NoteState>();
    const behind: { cached: NoteState; rev: number }[] = [];
    const unknown: { vaultId: string; noteId: string }[] = [];
    for (const k of keys) {
      const key = keyOf(k.vaultId, k.noteId);
      const rev = stored.get(key);
      const cached = this.cache.get(key);
      if (cached && cached.exists === (rev !== undefined) && cached.rev === (rev ?? 0)) notes.set(key, cached);
      else if (cached && rev !== undefined && this.forwardable(cached, rev)) behind.push({ cached, rev });
      else unknown.push(k);
    }
    if (behind.length) {
      const ops = await locked.loadOps(behind.map(({ cached }) => ({ vaultId: cached.vaultId, noteId: cached.id, afterRev: cached.rev })));
      for (const { cached, rev } of behind) {
        const key = keyOf(cached.vaultId, cached.id);
        const note = this.forward(cached, rev, ops.get(key) ?? []);
        if (note) notes.set(key, note);
        else unknown.push({ vaultId: cached.vaultId, noteId: cached.id });
      }
    }
    if (unknown.length) {
      const records = await locked.loadNotes(unknown);
      const wanted = unknown.flatMap((k) => {
        const r = records.get(keyOf(k.vaultId, k.noteId));
        return r && r.deletedAt === null && r.rev > 0 ? [{ ...k, afterRev: Math.max(0, r.rev - OPS_IN_MEMORY) }] : [];
      });
      const ops = wanted.length ? await locked.loadOps(wanted) : new Map<string, OpRecord[]>();
      for (const k of unknown) {
        const key = keyOf(k.vaultId, k.noteId);
        const note = stateOf(k.vaultId, k.noteId, records.get(key) ?? null, ops.get(key) ?? []);
        note.lastCheckpointAt = this.cache.get(key)?.lastCheckpointAt ?? 0;
        notes.set(key, note);
      }
    }
    for (const [key, note] of notes) {
      // Most recently used last, for eviction.
      this.cache.delete(key);
      this.cache.set(key, note);
    }
    for (const k of this.cache.keys()) {
      if (this.cache.size <= MAX_CACHED_NOTES) break;
      this.cache.delete(k);
    }
    return notes;
  }

  private forwardable(cached: NoteState, rev: number): boolean {
    const missing = rev - cached.rev;
    return cached.exists && cached.deletedAt === null && missing > 0 && missing <= OPS_IN_MEMORY;
  }

  /** A cached note brought forward with the revisions other processes stored, or null to load it. */
  private forward(cached: NoteState, rev: number, rows: readonly OpRecord[]): NoteState | null {
    // A deletion stores no operation, so a gap means the note must be loaded.
    if (rows.length !== rev - cached.rev || rows.some((r, i) => r.rev !== cached.rev + 1 + i)) return null;
    const note: NoteState = { ...cached, ops: [...cached.ops] };
    try {
      for (const r of rows) {
        const op = JSON.parse(r.op) as TextOperation;
        note.content = applyOperation(note.content, op);
        note.ops.push(op);
        note.rev = r.rev;
      }
    } catch {
      return null;
    }
    if (note.ops.length > 2 * OPS_IN_MEMORY) note.ops = note.ops.slice(-OPS_IN_MEMORY);
    return note;
  }

  /** Applies the jobs in order to the refreshed notes and collects what to write. */
  private apply(
    jobs: Job[],
    notes: Map<string, NoteState>,
    seqs: ReadonlyMap<string, number>,
  ): { batch: NoteBatch; changes: (ChangeRecord & { vaultId: string })[]; notices: string[]; result: Outcome[] } {
    const now = this.clock.now();
    const vaultSeqs = new Map(seqs);
    const records = new Map<string, NoteRecord>();
    const ops: NoteBatch['ops'][number][] = [];
    const history: HistoryRecord[] = [];
    const opsBefore: NoteBatch['opsBefore'][number][] = [];
    const changes: (ChangeRecord & { vaultId: string })[] = [];
    const outcomes: Outcome[] = [];
    for (const job of jobs) {
      const note = notes.get(keyOf(job.vaultId, job.noteId))!;
      let op: TextOperation | null;
      let entry: HistoryRecord | null;
      if (job.kind === 'push') {
        const change = pushChange(note, job.input, now);
        if (change.kind === 'conflict') {
          outcomes.push({ kind: 'refused', remote: remoteOf(note) });
          continue;
        }
        ({ op, entry } = change);
      } else {
        const change = liveChange(note, job.baseRev, job.op, now);
        if (change.kind === 'resync') {
          outcomes.push({ kind: 'refused', remote: remoteOf(note) });
          continue;
        }
        ({ op, entry } = change);
      }
      const seq = (vaultSeqs.get(job.vaultId) ?? 0) + 1;
      vaultSeqs.set(job.vaultId, seq);
      note.seq = seq;
      const rev = ++note.rev;
      const opText = op ? JSON.stringify(op) : null;
      records.set(keyOf(job.vaultId, job.noteId), recordOf(note));
      if (opText !== null) ops.push({ vaultId: job.vaultId, noteId: job.noteId, rev, op: opText });
      if (entry) history.push(entry);
      const drop = opsToDrop(rev);
      if (drop !== null) opsBefore.push({ vaultId: job.vaultId, noteId: job.noteId, rev: drop });
      const change = { seq, noteId: job.noteId, rev, op: opText };
      changes.push({ ...change, vaultId: job.vaultId });
      outcomes.push({ kind: 'changed', note: remoteOf(note), op, change });
    }
    for (const [vaultId, seq] of [...vaultSeqs]) if (seqs.get(vaultId) === seq) vaultSeqs.delete(vaultId);
    const notices = [...vaultSeqs.keys()].map((vaultId) =>
      encodeChanges(
        this.origin,
        vaultId,
        changes.filter((c) => c.vaultId === vaultId),
      ),
    );
    return {
      batch: { notes: [...records.values()], ops, history, vaultSeqs, opsBefore },
      changes,
      notices,
      result: outcomes,
    };
  }
}
