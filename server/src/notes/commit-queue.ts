import type { HistoryRecord, NoteBatch, NoteRecord, OpRecord, Storage } from '../storage/storage';

// Group commit: writes staged while a batch is open go to storage in one
// transaction, and only then is each writer told the outcome.
//
// Invariants:
//   - a writer's `done` runs after its writes are durable, never before;
//   - `done` callbacks run in staging order, so acknowledgements and relays
//     leave in revision order;
//   - batches commit one at a time, in order; when one fails, the batch
//     staged on top of it fails too (its writes assumed the failed state).

export interface BatchWriter {
  note(record: NoteRecord): void;
  op(vaultId: string, noteId: string, op: OpRecord): void;
  history(entry: HistoryRecord): void;
  vaultSeq(vaultId: string, seq: number): void;
  dropOpsThrough(vaultId: string, noteId: string, rev: number): void;
}

type Done = (error: Error | null) => void;

class OpenBatch implements BatchWriter {
  readonly notes = new Map<string, NoteRecord>();
  readonly batch: NoteBatch;
  readonly done: Done[] = [];

  constructor() {
    this.batch = { notes: [], ops: [], history: [], vaultSeqs: new Map(), opsBefore: [] };
  }
  note(record: NoteRecord): void {
    this.notes.set(`${record.vaultId}\n${record.id}`, record);
  }
  op(vaultId: string, noteId: string, op: OpRecord): void {
    this.batch.ops.push({ vaultId, noteId, rev: op.rev, op: op.op });
  }
  history(entry: HistoryRecord): void {
    this.batch.history.push(entry);
  }
  vaultSeq(vaultId: string, seq: number): void {
    this.batch.vaultSeqs.set(vaultId, seq);
  }
  dropOpsThrough(vaultId: string, noteId: string, rev: number): void {
    this.batch.opsBefore.push({ vaultId, noteId, rev });
  }
  seal(): NoteBatch {
    this.batch.notes.push(...this.notes.values());
    return this.batch;
  }
}

export class CommitQueue {
  private open: OpenBatch | null = null;
  private committing = false;
  private scheduled = false;

  constructor(
    private readonly storage: Storage,
    /** Told about a failed commit before any writer, so caches can be dropped. */
    private readonly onFailure: (error: Error) => void,
    /** Called after every commit with the number of writers it served. */
    private readonly onCommit: (writers: number) => void = () => {},
  ) {}

  /** Stages writes in the open batch; `done` is called once the batch is stored or failed. */
  stage(write: (w: BatchWriter) => void, done: Done): void {
    const batch = (this.open ??= new OpenBatch());
    write(batch);
    batch.done.push(done);
    this.schedule();
  }

  /** Resolves once everything staged so far is stored (or failed). */
  barrier(): Promise<void> {
    if (!this.open && !this.committing) return Promise.resolve();
    return new Promise((resolve) => this.stage(() => {}, () => resolve()));
  }

  private schedule(): void {
    if (this.scheduled || this.committing) return;
    this.scheduled = true;
    // setImmediate runs after the pending socket reads of this loop turn, so
    // everything that arrived together lands in one transaction.
    setImmediate(() => {
      this.scheduled = false;
      void this.flush();
    });
  }

  private async flush(): Promise<void> {
    const batch = this.open;
    if (!batch || this.committing) return;
    this.open = null;
    this.committing = true;
    let error: Error | null = null;
    const sealed = batch.seal();
    const empty =
      sealed.notes.length + sealed.ops.length + sealed.history.length + sealed.vaultSeqs.size + sealed.opsBefore.length === 0;
    try {
      // A batch of barriers only waits for the batches before it.
      if (!empty) await this.storage.commitNotes(sealed);
    } catch (e) {
      error = e instanceof Error ? e : new Error(String(e));
    }
    this.committing = false;
    const failed: OpenBatch[] = [batch];
    if (error) {
      if (this.open) failed.push(this.open);
      this.open = null;
      this.onFailure(error);
    } else {
      this.onCommit(batch.done.length);
    }
    for (const b of failed) {
      for (const done of b.done) {
        try {
          done(error);
        } catch {
          // A writer's callback must not keep the others from hearing.
        }
      }
    }
    if (this.open) this.schedule();
  }
}
