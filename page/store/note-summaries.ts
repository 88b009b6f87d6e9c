// Per-note summaries of the browser store: what the notes list needs of each
// live note, kept in an object store of their own so that listing never
// reads (and clones) the notes' full texts.
//
// Invariant: the summaries store holds exactly one summary per live note
// record, equal to `summaryOf(record)`. Every change of a note record puts or
// deletes its summary in the same read-write transaction, and the version
// upgrade that creates the store fills it from the existing records, so the
// two stores can never be seen apart.
import type { NoteSummary, StoredNote } from './note-store';
import { notePreview, noteTags } from './note-text';

/** Name of the object store; key path "id". */
export const SUMMARIES = 'summaries';

/** A listed note with what the list shows of it besides the title. */
export interface NoteListing extends NoteSummary {
  createdAt: number;
  /** The note's one-line preview (see notePreview). */
  preview: string;
  /** The note's inline tags (see noteTags). */
  tags: string[];
}

/** The summary of a live record. */
export function summaryOf(record: StoredNote): NoteListing {
  return {
    id: record.id,
    title: record.title,
    rev: record.rev,
    createdAt: record.createdAt,
    updatedAt: record.updatedAt,
    preview: notePreview(record.content),
    tags: noteTags(record.content),
  };
}

/** Puts the record's summary when it is live, else removes any summary of its id. */
export function storeSummary(summaries: IDBObjectStore, record: StoredNote): void {
  if (record.deletedAt == null) summaries.put(summaryOf(record));
  else summaries.delete(record.id);
}

/** Creates the summaries store inside a version-change transaction. */
export function createSummaries(db: IDBDatabase): IDBObjectStore {
  return db.createObjectStore(SUMMARIES, { keyPath: 'id' });
}

/** Newest first; a stable sort, so equal times keep key order. */
export function newestFirst<T extends NoteSummary>(entries: T[]): T[] {
  return entries.sort((a, b) => b.updatedAt - a.updatedAt);
}
