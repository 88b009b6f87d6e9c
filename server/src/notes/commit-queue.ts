import type { HistoryRecord, NoteBatch, NoteRecord, OpRecord, Storage } from '../storage/storage';

// Group commit: writes staged while a batch is open go to storage in one
// transaction, and only then is each writer told the outcome. Commits are
// pipelined: a batch is handed to storage while earlier ones are still being
// flushed to disk, so a write waits for one flush, not for the rest of
// another one first.
//
// Invariants:
//   - a writer's `done` runs after its writes are durable, never before;
//   - `done` callbacks run in staging order, so acknowledgements and relays
//     leave in revision order;
//   - batches reach storage in order; once one fails, every batch opened
//     before the failure was seen fails too (its writes assumed the failed
//     state; storage refuses them until `resume`).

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

  /** `epoch` counts the failures seen when the batch was opened. */
  constructor(readonly epoch: number) {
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
  get empty(): boolean {
    const b = this.batch;
    return this.notes.size + b.ops.length + b.history.length + b.vaultSeqs.size + b.opsBefore.length === 0;
  }
}

const MAX_IN_FLIGHT = 3;

function asError(e: unknown): Error {
  return e instanceof Error ? e : new Error(String(e));
}

export class CommitQueue {
  private open: OpenBatch | null = null;
  private scheduled = false;
  private inFlight = 0;
  private epoch = 0;
  /** Settles once the done callbacks of the last batch handed on have run. */
  private tail: Promise<void> = Promise.resolve();

  constructor(
    private readonly storage: Storage,
    /** Told about a failed commit before any writer, so caches can be dropped. */
    private readonly onFailure: (error: Error) => void,
  ) {}

  /** Stages writes in the open batch; `done` is called once the batch is stored or failed. */
  stage(write: (w: BatchWriter) => void, done: Done): void {
    const batch = (this.open ??= new OpenBatch(this.epoch));
    write(batch);
    batch.done.push(done);
    this.schedule();
  }

  /** Resolves once everything staged so far is stored (or failed). */
  barrier(): Promise<void> {
    if (!this.open && this.inFlight === 0) return Promise.resolve();
    return new Promise((resolve) => this.stage(() => {}, () => resolve()));
  }

  private schedule(): void {
    if (this.scheduled || this.inFlight >= MAX_IN_FLIGHT) return;
    this.scheduled = true;
    // setImmediate runs after the pending socket reads of this loop turn, so
    // everything that arrived together lands in one transaction.
    setImmediate(() => {
      this.scheduled = false;
      this.flush();
    });
  }

  private flush(): void {
    const batch = this.open;
    if (!batch || this.inFlight >= MAX_IN_FLIGHT) return;
    this.open = null;
    this.inFlight++;
    // A batch of barriers only waits for the batches before it.
    const stored = batch.empty ? Promise.resolve() : this.storage.commitNotes(batch.seal());
    const previous = this.tail;
    this.tail = stored
      .then(
        () => null,
        (e: unknown) => asError(e),
      )
      .then(async (error) => {
        await previous;
        this.settle(batch, error);
      });
  }

  private settle(batch: OpenBatch, stored: Error | null): void {
    let error = stored;
    if (batch.epoch !== this.epoch) error = new Error('an earlier commit failed');
    const failed = [batch];
    if (error && batch.epoch === this.epoch) {
      this.epoch++;
      // The open batch was built on the failed state as well.
      if (this.open) failed.push(this.open);
      this.open = null;
      this.onFailure(error);
      this.storage.resume();
    }
    this.inFlight--;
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
