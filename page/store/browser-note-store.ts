// The note store of a plain browser: notes, history and sync state of one
// scope in IndexedDB.
import { isNoteId } from './note-id';
import {
  HISTORY_RETENTION_MS,
  type Deletion,
  type NoteStore,
  type NoteWrite,
  type NoteSummary,
  type Snapshot,
  type SnapshotSummary,
  type StoredNote,
} from './note-store';
import {
  newestFirst,
  readSummaryPages,
  storeSummaries,
  SUMMARY_PAGES,
  type NoteListing,
} from './note-summaries';
import { readExisting } from './existing-records';
import { noteTitle } from './note-text';
import { DELETE_BASE, HISTORY, NOTES, SAVED_AT, upgradeNotes } from './notes-schema';
import { openDatabase } from './open-database';
import { transact, type Guard } from './transact';

/** Name of the notes database; the scope is appended verbatim. */
export const NOTES_DATABASE = 'zelvaquip_notes_v1';
/** Name of the sync-state database; the scope is appended verbatim. */
export const SYNC_DATABASE = 'zelvaquip_sync_v1';
/**
 * Version 4 added a store of single summaries, version 5 replaced it by
 * summary pages and indexed the pending deletions; the note records are
 * those of version 3.
 */
export const NOTES_VERSION = 5;
const SYNC_VERSION = 1;
const SYNC_STATE = 'sync_state';

/** How much of a version's text its summary carries: enough for its title. */
const HISTORY_TITLE_CHARS = 200;

/** A checkpoint is due this long after this instance's last one of a note. */
export const CHECKPOINT_INTERVAL_MS = 60_000;

/** One note's change on the store's write path; `content` null deletes. */
interface Change {
  id: string;
  content: string | null;
  force: boolean;
  confirmedRev?: number;
  deleteBaseRev?: number;
  /** Leaves a live note alone: the change then puts nothing and resolves null. */
  keepLive?: boolean;
}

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
    const listings = await transact(db, [SUMMARY_PAGES], 'readonly', 'Reading notes failed.', readSummaryPages);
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

  /** The live notes of `ids`, in order, read in one transaction. */
  async readNotes(ids: readonly string[]): Promise<(StoredNote | null)[]> {
    const db = await this.notesDb();
    const records = await transact(db, [NOTES], 'readonly', 'Reading notes failed.', (tx) => {
      const notes = tx.objectStore(NOTES);
      const requests = ids.map((id) => notes.get(id));
      return () => requests.map((request) => request.result as StoredNote | undefined);
    });
    return records.map((record, i) => {
      if (!record) return null;
      this.revisions.set(ids[i], record.rev);
      return record.deletedAt == null ? record : null;
    });
  }

  async writeNote(id: string, content: string, force = false, confirmedRev?: number): Promise<StoredNote> {
    if (!isNoteId(id)) throw new Error('Expected a UUIDv7 note ID');
    const [stored] = await this.change([{ id, content, force, confirmedRev: confirmedRev ?? undefined }]);
    if (!stored) throw new Error('Save aborted');
    return stored;
  }

  async writeNotes(writes: readonly NoteWrite[], keepLive = false): Promise<(StoredNote | null)[]> {
    for (const w of writes) if (!isNoteId(w.id)) throw new Error('Expected a UUIDv7 note ID');
    if (new Set(writes.map((w) => w.id)).size !== writes.length) throw new Error('A note is written twice in one batch');
    const stored = await this.change(writes.map((w) => ({ id: w.id, content: w.content, force: true, confirmedRev: w.confirmedRev, keepLive })));
    return stored.map((record) => {
      if (!record && !keepLive) throw new Error('Save aborted');
      return record;
    });
  }

  async deleteNote(id: string, deleteBaseRev?: number): Promise<void> {
    await this.change([{ id, content: null, force: true, deleteBaseRev: deleteBaseRev ?? undefined }]);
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

  /** Read through the deleteBaseRev index: only the records that carry one. */
  async pendingDeletes(): Promise<Deletion[]> {
    const db = await this.notesDb();
    const records = await transact(db, [NOTES], 'readonly', 'Reading notes failed.', (tx) => {
      const request = tx.objectStore(NOTES).index(DELETE_BASE).getAll();
      return () => request.result as StoredNote[];
    });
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

  /**
   * The one write path, for one note or many in one transaction. `content`
   * null is a delete. Resolves, per change, with the record put, with the
   * existing record when a confirmed write was stale, or with null for the
   * delete of a note that never existed.
   */
  private async change(changes: readonly Change[]): Promise<(StoredNote | null)[]> {
    const db = await this.notesDb();
    const now = this.now();
    const results: (StoredNote | null)[] = changes.map(() => null);
    const put: StoredNote[] = [];
    const checkpointed: string[] = [];
    await transact(db, [NOTES, HISTORY, SUMMARY_PAGES], 'readwrite', 'Save aborted', (tx, guard) => {
      const notes = tx.objectStore(NOTES);
      const history = tx.objectStore(HISTORY);
      readExisting(notes, changes.map((c) => c.id), guard, (found) => {
        changes.forEach((change, i) => {
          const existing = found.get(change.id);
          const record = change.keepLive && existing && existing.deletedAt == null ? null : this.changed(change, existing, now);
          results[i] = record ?? (change.content === null || change.keepLive ? null : (existing ?? null));
          if (!record) return;
          if (existing && this.checkpointDue(existing, change.content, change.force, now)) {
            const snapshot: Snapshot = { id: change.id, content: existing.content, savedAt: now, deleted: change.content === null };
            history.add(snapshot);
            checkpointed.push(change.id);
          }
          notes.put(record);
          put.push(record);
        });
        // The pages are written once, after every record of the batch is known.
        if (checkpointed.length) pruneHistory(history, now, guard);
        storeSummaries(tx.objectStore(SUMMARY_PAGES), put, guard);
      });
      return () => undefined;
    });
    for (const id of checkpointed) this.checkpoints.set(id, now);
    for (const record of put) this.revisions.set(record.id, record.rev);
    return results;
  }

  /** The record a change puts over `existing`, or null when it puts nothing. */
  private changed(change: Change, existing: StoredNote | undefined, now: number): StoredNote | null {
    const { content, confirmedRev } = change;
    if (content === null && !existing) return null;
    if (confirmedRev !== undefined && existing?.confirmedRev !== undefined && existing.confirmedRev >= confirmedRev) return null;
    const record: StoredNote = {
      id: change.id,
      title: noteTitle(content ?? ''),
      content: content ?? '',
      rev: (existing?.rev ?? 0) + 1,
      createdAt: existing?.createdAt ?? now,
      updatedAt: now,
      deletedAt: content === null ? now : null,
    };
    if (content === null && change.deleteBaseRev !== undefined) record.deleteBaseRev = change.deleteBaseRev;
    if (confirmedRev !== undefined) record.confirmedRev = confirmedRev;
    return record;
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
