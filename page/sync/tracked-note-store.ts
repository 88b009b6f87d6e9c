import type { Deletion, Note, NoteStore, NoteSummary, Snapshot } from '../store/note-store';

/** What changed since the sync client last looked: note ids, or everything (unknown writers). */
export type LocalChanges = Set<string> | 'all';

/**
 * A note store that remembers which notes this page wrote or deleted, so a
 * sync pass can look at those alone instead of listing and reading every
 * note. Writers it cannot see (the folder mirror, another tab) are covered
 * by `touch`/`touchAll` and by the client's periodic full pass. The sync
 * client itself writes through `inner`, so its own writes are not echoed.
 * Invariant: an id written since the last `drain` is in the next drain.
 */
export class TrackedNoteStore implements NoteStore {
  readonly scope: string;
  listNoteSummaries?: NoteStore['listNoteSummaries'];
  readNotes?: NoteStore['readNotes'];
  confirmNote?: NoteStore['confirmNote'];
  pendingDeletes?: () => Promise<Deletion[]>;
  history?: () => Promise<Snapshot[]>;
  historySummaries?: NoteStore['historySummaries'];
  historySnapshot?: NoteStore['historySnapshot'];
  readSyncState?: NoteStore['readSyncState'];
  writeSyncState?: NoteStore['writeSyncState'];
  writeSyncStates?: NoteStore['writeSyncStates'];
  private touched = new Set<string>();
  private all = true;

  constructor(readonly inner: NoteStore) {
    this.scope = inner.scope;
    // Optional operations exist here exactly when the inner store has them: callers test for them.
    if (inner.listNoteSummaries) this.listNoteSummaries = () => inner.listNoteSummaries!();
    if (inner.readNotes) this.readNotes = (ids) => inner.readNotes!(ids);
    if (inner.confirmNote) this.confirmNote = (id, content, rev) => inner.confirmNote!(id, content, rev);
    if (inner.pendingDeletes) this.pendingDeletes = () => inner.pendingDeletes!();
    if (inner.history) this.history = () => inner.history!();
    if (inner.historySummaries) this.historySummaries = () => inner.historySummaries!();
    if (inner.historySnapshot) this.historySnapshot = (key) => inner.historySnapshot!(key);
    if (inner.readSyncState) this.readSyncState = (key) => inner.readSyncState!(key);
    if (inner.writeSyncState) this.writeSyncState = (key, value) => inner.writeSyncState!(key, value);
    if (inner.writeSyncStates) this.writeSyncStates = (entries) => inner.writeSyncStates!(entries);
  }

  listNotes(): Promise<NoteSummary[]> {
    return this.inner.listNotes();
  }

  readNote(id: string): Promise<Note | null> {
    return this.inner.readNote(id);
  }

  async writeNote(id: string, content: string, force?: boolean, confirmedRev?: number): Promise<Note> {
    this.touched.add(id);
    try {
      return await this.inner.writeNote(id, content, force, confirmedRev);
    } finally {
      this.touched.add(id);
    }
  }

  async deleteNote(id: string, deleteBaseRev?: number): Promise<void> {
    this.touched.add(id);
    try {
      await this.inner.deleteNote(id, deleteBaseRev);
    } finally {
      this.touched.add(id);
    }
  }

  /** Notes changed by a writer this store does not see. */
  touch(ids: readonly string[]): void {
    for (const id of ids) this.touched.add(id);
  }

  /** Anything may have changed: the next pass looks at every note. */
  touchAll(): void {
    this.all = true;
  }

  /** What changed since the last call. */
  drain(): LocalChanges {
    if (this.all) {
      this.all = false;
      this.touched = new Set();
      return 'all';
    }
    const touched = this.touched;
    this.touched = new Set();
    return touched;
  }
}
