// The note store of a plain browser: notes, history and sync state of one
// scope in IndexedDB.
import { convertLegacyNoteId, isNoteId, vaultKeyOfScope } from './note-id';
import {
  HISTORY_RETENTION_MS,
  type Deletion,
  type NoteStore,
  type NoteSummary,
  type Snapshot,
  type SnapshotSummary,
  type StoredNote,
} from './note-store';
import { createSummaries, newestFirst, storeSummary, SUMMARIES, type NoteListing } from './note-summaries';
import { noteTitle } from './note-text';
import { openDatabase } from './open-database';
import { transact, type Guard } from './transact';

/** Name of the notes database; the scope is appended verbatim. */
export const NOTES_DATABASE = 'zelvaquip_notes_v1';
/** Name of the sync-state database; the scope is appended verbatim. */
export const SYNC_DATABASE = 'zelvaquip_sync_v1';
/** Version 4 added the summaries store; the note records are those of version 3. */
export const NOTES_VERSION = 4;
const SYNC_VERSION = 1;
const NOTES = 'notes_v3';
const LEGACY_NOTES = 'notes';
const HISTORY = 'history';
const SAVED_AT = 'savedAt';
const SYNC_STATE = 'sync_state';

/** How much of a version's text its summary carries: enough for its title. */
const HISTORY_TITLE_CHARS = 200;

/** A checkpoint is due this long after this instance's last one of a note. */
export const CHECKPOINT_INTERVAL_MS = 60_000;

export interface BrowserNoteStoreOptions {
  /** Defaults to the page's `indexedDB`. */
  indexedDB?: IDBFactory;
  /** Current time in ms; defaults to `Date.now`. */
  now?: () => number;
}

/**
 * `NoteStore` over IndexedDB with every optional operation. Connections open
 * on first use and are shared by later operations; a failed open is not
 * retried (the page must reload). Each operation is one transaction, and the
 * in-memory `checkpoints` and `revisions` change only after a transaction
 * has completed.
 */
export class BrowserNoteStore implements NoteStore {
  readonly scope: string;
  private dbPromise: Promise<IDBDatabase> | null = null;
  private syncDbPromise: Promise<IDBDatabase> | null = null;
  /** Note id → time of this instance's last history checkpoint of it. */
  private readonly checkpoints = new Map<string, number>();
  /** Note id → the last rev this instance read or wrote. */
  private readonly revisions = new Map<string, number>();
  private readonly factory: IDBFactory | undefined;
  private readonly now: () => number;

  constructor(scope: string, options: BrowserNoteStoreOptions = {}) {
    this.scope = scope;
    this.factory = options.indexedDB;
    this.now = options.now ?? Date.now;
  }

  async listNotes(): Promise<NoteSummary[]> {
    const listings = await this.listNoteSummaries();
    return listings.map(({ id, title, rev, updatedAt }) => ({ id, title, rev, updatedAt }));
  }

  /**
   * The live notes with their previews and tags, newest first, read from the
   * summaries alone: listing a large vault never touches the notes' texts.
   */
  async listNoteSummaries(): Promise<NoteListing[]> {
    const db = await this.notesDb();
    const listings = await transact(db, [SUMMARIES], 'readonly', 'Reading notes failed.', (tx) => {
      const request = tx.objectStore(SUMMARIES).getAll();
      return () => request.result as NoteListing[];
    });
    return newestFirst(listings);
  }

  async readNote(id: string): Promise<StoredNote | null> {
    const db = await this.notesDb();
    const record = await transact(db, [NOTES], 'readonly', 'Reading the note failed.', (tx) => {
      const request = tx.objectStore(NOTES).get(id);
      return () => request.result as StoredNote | undefined;
    });
    if (!record) return null;
    this.revisions.set(id, record.rev);
    return record.deletedAt == null ? record : null;
  }

  async writeNote(id: string, content: string, force = false, confirmedRev?: number): Promise<StoredNote> {
    if (!isNoteId(id)) throw new Error('Expected a UUIDv7 note ID');
    const stored = await this.change(id, content, force, undefined, confirmedRev ?? undefined);
    if (!stored) throw new Error('Save aborted');
    return stored;
  }

  async deleteNote(id: string, deleteBaseRev?: number): Promise<void> {
    await this.change(id, null, true, deleteBaseRev ?? undefined, undefined);
  }

  async confirmNote(id: string, content: string, rev: number): Promise<void> {
    const db = await this.notesDb();
    await transact(db, [NOTES], 'readwrite', 'Confirmation aborted', (tx, guard) => {
      const notes = tx.objectStore(NOTES);
      const request = notes.get(id);
      request.onsuccess = guard(() => {
        const record = request.result as StoredNote | undefined;
        if (!record || record.deletedAt != null || record.content !== content) return;
        if ((record.confirmedRev ?? 0) >= rev) return;
        notes.put({ ...record, confirmedRev: rev });
      });
      return () => undefined;
    });
  }

  async pendingDeletes(): Promise<Deletion[]> {
    const records = await this.readAll();
    const pending: Deletion[] = [];
    for (const note of records) {
      if (note.deletedAt != null && typeof note.deleteBaseRev === 'number') {
        pending.push({ id: note.id, deleteBaseRev: note.deleteBaseRev });
      }
    }
    return pending;
  }

  async history(): Promise<Snapshot[]> {
    const db = await this.notesDb();
    const since = this.now() - HISTORY_RETENTION_MS;
    const entries = await transact(db, [HISTORY], 'readonly', 'Reading history failed.', (tx) => {
      const request = tx.objectStore(HISTORY).index(SAVED_AT).getAll(IDBKeyRange.lowerBound(since));
      return () => request.result as Snapshot[];
    });
    return entries.reverse();
  }

  /** What `history` lists, without the texts: a cursor keeps one text in hand at a time. */
  async historySummaries(): Promise<SnapshotSummary[]> {
    const db = await this.notesDb();
    const since = this.now() - HISTORY_RETENTION_MS;
    const entries = await transact(db, [HISTORY], 'readonly', 'Reading history failed.', (tx, guard) => {
      const found: SnapshotSummary[] = [];
      const walk = tx.objectStore(HISTORY).index(SAVED_AT).openCursor(IDBKeyRange.lowerBound(since));
      walk.onsuccess = guard(() => {
        const cursor = walk.result;
        if (!cursor) return;
        const e = cursor.value as Snapshot;
        found.push({ key: cursor.primaryKey as number, id: e.id, title: e.content.slice(0, HISTORY_TITLE_CHARS), savedAt: e.savedAt, deleted: e.deleted });
        cursor.continue();
      });
      return () => found;
    });
    return entries.reverse();
  }

  async historySnapshot(key: number): Promise<Snapshot | null> {
    const db = await this.notesDb();
    const since = this.now() - HISTORY_RETENTION_MS;
    const entry = await transact(db, [HISTORY], 'readonly', 'Reading history failed.', (tx) => {
      const request = tx.objectStore(HISTORY).get(key);
      return () => request.result as Snapshot | undefined;
    });
    return entry && entry.savedAt >= since ? { id: entry.id, content: entry.content, savedAt: entry.savedAt, deleted: entry.deleted } : null;
  }

  async readSyncState(key: string): Promise<string | null> {
    const db = await this.syncDb();
    const value = await transact(db, [SYNC_STATE], 'readonly', 'Reading sync state failed.', (tx) => {
      const request = tx.objectStore(SYNC_STATE).get(key);
      return () => request.result as unknown;
    });
    return typeof value === 'string' ? value : null;
  }

  async writeSyncState(key: string, value: string): Promise<void> {
    const db = await this.syncDb();
    await transact(db, [SYNC_STATE], 'readwrite', 'Sync state transaction aborted', (tx) => {
      tx.objectStore(SYNC_STATE).put(value, key);
      return () => undefined;
    });
  }

  async writeSyncStates(entries: readonly (readonly [string, string])[]): Promise<void> {
    const db = await this.syncDb();
    await transact(db, [SYNC_STATE], 'readwrite', 'Sync state transaction aborted', (tx) => {
      const states = tx.objectStore(SYNC_STATE);
      for (const [key, value] of entries) states.put(value, key);
      return () => undefined;
    });
  }

  private async readAll(): Promise<StoredNote[]> {
    const db = await this.notesDb();
    return transact(db, [NOTES], 'readonly', 'Reading notes failed.', (tx) => {
      const request = tx.objectStore(NOTES).getAll();
      return () => request.result as StoredNote[];
    });
  }

  /**
   * The one write path. `content` null is a delete. Resolves with the record
   * put, with the existing record when a confirmed write was stale, or with
   * null for the delete of a note that never existed.
   */
  private async change(
    id: string,
    content: string | null,
    force: boolean,
    deleteBaseRev: number | undefined,
    confirmedRev: number | undefined,
  ): Promise<StoredNote | null> {
    const db = await this.notesDb();
    const now = this.now();
    const outcome: { checkpointed: boolean; put: StoredNote | null; result: StoredNote | null } = {
      checkpointed: false,
      put: null,
      result: null,
    };
    await transact(db, [NOTES, HISTORY, SUMMARIES], 'readwrite', 'Save aborted', (tx, guard) => {
      const notes = tx.objectStore(NOTES);
      const request = notes.get(id);
      request.onsuccess = guard(() => {
        const existing = request.result as StoredNote | undefined;
        if (content === null && !existing) return;
        if (confirmedRev !== undefined && existing?.confirmedRev !== undefined && existing.confirmedRev >= confirmedRev) {
          outcome.result = existing;
          return;
        }
        if (existing && this.checkpointDue(existing, content, force, now)) {
          const history = tx.objectStore(HISTORY);
          const snapshot: Snapshot = { id, content: existing.content, savedAt: now, deleted: content === null };
          history.add(snapshot);
          pruneHistory(history, now, guard);
          outcome.checkpointed = true;
        }
        const record: StoredNote = {
          id,
          title: noteTitle(content ?? ''),
          content: content ?? '',
          rev: (existing?.rev ?? 0) + 1,
          createdAt: existing?.createdAt ?? now,
          updatedAt: now,
          deletedAt: content === null ? now : null,
        };
        if (content === null && deleteBaseRev !== undefined) record.deleteBaseRev = deleteBaseRev;
        if (confirmedRev !== undefined) record.confirmedRev = confirmedRev;
        notes.put(record);
        storeSummary(tx.objectStore(SUMMARIES), record);
        outcome.put = record;
        outcome.result = record;
      });
      return () => undefined;
    });
    if (outcome.checkpointed) this.checkpoints.set(id, now);
    if (outcome.put) this.revisions.set(id, outcome.put.rev);
    return outcome.result;
  }

  // Snapshots are cheap insurance: one is taken whenever the text changes
  // and this instance has reason to fear losing the old text, or at least
  // once a minute while a note is being edited.
  private checkpointDue(existing: StoredNote, content: string | null, force: boolean, now: number): boolean {
    if (existing.deletedAt != null) return false;
    if (content !== null && content === existing.content) return false;
    if (force) return true;
    if (existing.rev !== this.revisions.get(existing.id)) return true;
    if ((content?.length ?? 0) * 2 < existing.content.length) return true;
    return now - (this.checkpoints.get(existing.id) ?? 0) >= CHECKPOINT_INTERVAL_MS;
  }

  private notesDb(): Promise<IDBDatabase> {
    if (!this.dbPromise) {
      const scope = this.scope;
      const opened: Promise<IDBDatabase> = openDatabase({
        factory: this.idbFactory(),
        name: NOTES_DATABASE + scope,
        version: NOTES_VERSION,
        upgrade: (db, tx) => upgradeNotes(db, tx, scope, this.now()),
        onClose: () => {
          if (this.dbPromise === opened) this.dbPromise = null;
        },
      });
      this.dbPromise = opened;
    }
    return this.dbPromise;
  }

  private syncDb(): Promise<IDBDatabase> {
    if (!this.syncDbPromise) {
      const opened: Promise<IDBDatabase> = openDatabase({
        factory: this.idbFactory(),
        name: SYNC_DATABASE + this.scope,
        version: SYNC_VERSION,
        upgrade: (db) => {
          if (!db.objectStoreNames.contains(SYNC_STATE)) db.createObjectStore(SYNC_STATE);
        },
        onClose: () => {
          if (this.syncDbPromise === opened) this.syncDbPromise = null;
        },
      });
      this.syncDbPromise = opened;
    }
    return this.syncDbPromise;
  }

  private idbFactory(): IDBFactory {
    const factory = this.factory ?? globalThis.indexedDB;
    if (!factory) throw new Error('This browser cannot store notes: IndexedDB is not available.');
    return factory;
  }
}

function pruneHistory(history: IDBObjectStore, now: number, guard: Guard): void {
  const expired = history.index(SAVED_AT).openCursor(IDBKeyRange.upperBound(now - HISTORY_RETENTION_MS, true));
  expired.onsuccess = guard(() => {
    const cursor = expired.result;
    if (!cursor) return;
    cursor.delete();
    cursor.continue();
  });
}

/**
 * Brings a notes database of any earlier version to version 4: the store
 * "notes" becomes "notes_v3", a history store appears, and every legacy id
 * (in notes and history alike) becomes its UUID version 7. A deleted legacy
 * note's text survives only as a "deleted" snapshot when history is new.
 * The summaries store is built once, from the records as migrated, when it
 * is created. Everything happens in callbacks of the upgrade transaction's
 * own requests.
 */
function upgradeNotes(db: IDBDatabase, tx: IDBTransaction, scope: string, now: number): void {
  let notes: IDBObjectStore;
  if (db.objectStoreNames.contains(LEGACY_NOTES) && !db.objectStoreNames.contains(NOTES)) {
    notes = tx.objectStore(LEGACY_NOTES);
    notes.name = NOTES;
  } else if (db.objectStoreNames.contains(NOTES)) {
    notes = tx.objectStore(NOTES);
  } else {
    notes = db.createObjectStore(NOTES, { keyPath: 'id' });
  }
  const historyCreated = !db.objectStoreNames.contains(HISTORY);
  const history = historyCreated ? db.createObjectStore(HISTORY, { autoIncrement: true }) : tx.objectStore(HISTORY);
  if (!history.indexNames.contains(SAVED_AT)) history.createIndex(SAVED_AT, SAVED_AT, { unique: false });
  const summaries = db.objectStoreNames.contains(SUMMARIES) ? null : createSummaries(db);

  const vaultKey = vaultKeyOfScope(scope);
  const all = notes.getAll();
  all.onsuccess = () => {
    for (const record of all.result as StoredNote[]) {
      const id = convertLegacyNoteId(vaultKey, record.id);
      if (id !== record.id) {
        notes.delete(record.id);
        notes.add({ ...record, id });
      }
      if (summaries) storeSummary(summaries, { ...record, id });
      if (historyCreated && record.deletedAt != null) {
        const snapshot: Snapshot = { id, content: record.content, savedAt: now, deleted: true };
        history.add(snapshot);
      }
    }
  };
  if (historyCreated) return;
  const walk = history.openCursor();
  walk.onsuccess = () => {
    const cursor = walk.result;
    if (!cursor) return;
    const snapshot = cursor.value as Snapshot;
    const id = convertLegacyNoteId(vaultKey, snapshot.id);
    if (id !== snapshot.id) cursor.update({ ...snapshot, id });
    cursor.continue();
  };
}
