// The layout of a notes database and the one upgrade that brings any
// earlier version of it to the current one.
import { convertLegacyNoteId, vaultKeyOfScope } from './note-id';
import type { Snapshot, StoredNote } from './note-store';
import { createSummaryPages, fillSummaryPages, SUMMARY_PAGES } from './note-summaries';

export const NOTES = 'notes_v3';
export const HISTORY = 'history';
/** Index of history by savedAt. */
export const SAVED_AT = 'savedAt';
/** Index of notes_v3 by deleteBaseRev: it holds exactly the deletions still to be pushed. */
export const DELETE_BASE = 'deleteBaseRev';
const LEGACY_NOTES = 'notes';
const SINGLE_SUMMARIES = 'summaries';

/**
 * Brings a notes database of any earlier version to version 5: the store
 * "notes" becomes "notes_v3", a history store appears, and every legacy id
 * (in notes and history alike) becomes its UUID version 7. A deleted legacy
 * note's text survives only as a "deleted" snapshot when history is new.
 * The summary pages are built once, from the records as migrated, when they
 * are created (the single summaries of version 4 are dropped), and the
 * records get their index of pending deletions. Everything happens in
 * callbacks of the upgrade transaction's own requests.
 */
export function upgradeNotes(db: IDBDatabase, tx: IDBTransaction, scope: string, now: number): void {
  let notes: IDBObjectStore;
  if (db.objectStoreNames.contains(LEGACY_NOTES) && !db.objectStoreNames.contains(NOTES)) {
    notes = tx.objectStore(LEGACY_NOTES);
    notes.name = NOTES;
  } else if (db.objectStoreNames.contains(NOTES)) {
    notes = tx.objectStore(NOTES);
  } else {
    notes = db.createObjectStore(NOTES, { keyPath: 'id' });
  }
  if (!notes.indexNames.contains(DELETE_BASE)) notes.createIndex(DELETE_BASE, DELETE_BASE, { unique: false });
  const historyCreated = !db.objectStoreNames.contains(HISTORY);
  const history = historyCreated ? db.createObjectStore(HISTORY, { autoIncrement: true }) : tx.objectStore(HISTORY);
  if (!history.indexNames.contains(SAVED_AT)) history.createIndex(SAVED_AT, SAVED_AT, { unique: false });
  if (db.objectStoreNames.contains(SINGLE_SUMMARIES)) db.deleteObjectStore(SINGLE_SUMMARIES);
  const pages = db.objectStoreNames.contains(SUMMARY_PAGES) ? null : createSummaryPages(db);

  const vaultKey = vaultKeyOfScope(scope);
  const all = notes.getAll();
  all.onsuccess = () => {
    const migrated: StoredNote[] = [];
    for (const record of all.result as StoredNote[]) {
      const id = convertLegacyNoteId(vaultKey, record.id);
      if (id !== record.id) {
        notes.delete(record.id);
        notes.add({ ...record, id });
      }
      migrated.push({ ...record, id });
      if (historyCreated && record.deletedAt != null) {
        const snapshot: Snapshot = { id, content: record.content, savedAt: now, deleted: true };
        history.add(snapshot);
      }
    }
    if (pages) fillSummaryPages(pages, migrated);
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
