// Per-note summaries of the browser store: what the notes list needs of each
// live note, kept in an object store of their own so that listing never
// reads (and clones) the notes' full texts.
//
// The summaries are packed into a fixed number of pages (an id's page comes
// from a hash of the id), each page one record holding its summaries as
// tuples. Chromium spends far more on each record it returns (and on getAll
// itself) than on the bytes: 10,000 single summaries took 0.4–1 s to read,
// the same summaries in 64 pages read by 64 gets a tenth of that.
//
// Invariant: the pages hold exactly one summary per live note record, equal
// to `summaryOf(record)`, on page `pageOf(record.id)`. Every change of a
// note record rewrites its page in the same read-write transaction, and the
// version upgrade that creates the pages fills them from the existing
// records, so notes and summaries can never be seen apart.
import type { NoteListing, NoteSummary, StoredNote } from './note-store';
import { notePreview, noteTags } from './note-text';
import type { Guard } from './transact';

/** Name of the object store; keys are page numbers 0 … PAGE_COUNT - 1. */
export const SUMMARY_PAGES = 'summary_pages';
/** How many pages the summaries are spread over. */
export const PAGE_COUNT = 64;

export type { NoteListing };

/** A summary as a page stores it: id, title, rev, createdAt, updatedAt, preview, tags. */
export type PackedSummary = [string, string, number, number, number, string, string[]];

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

function pack(s: NoteListing): PackedSummary {
  return [s.id, s.title, s.rev, s.createdAt, s.updatedAt, s.preview, s.tags];
}

function unpack(p: PackedSummary): NoteListing {
  return { id: p[0], title: p[1], rev: p[2], createdAt: p[3], updatedAt: p[4], preview: p[5], tags: p[6] };
}

/** The page of a note id (FNV-1a of its code units). */
export function pageOf(id: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < id.length; i++) hash = Math.imul(hash ^ id.charCodeAt(i), 0x01000193);
  return (hash >>> 0) % PAGE_COUNT;
}

/** Creates the pages store inside a version-change transaction. */
export function createSummaryPages(db: IDBDatabase): IDBObjectStore {
  return db.createObjectStore(SUMMARY_PAGES);
}

/** Fills a new pages store with the summaries of `records` (live or not). */
export function fillSummaryPages(pages: IDBObjectStore, records: readonly StoredNote[]): void {
  const packed = Array.from({ length: PAGE_COUNT }, (): PackedSummary[] => []);
  for (const record of records) {
    if (record.deletedAt == null) packed[pageOf(record.id)].push(pack(summaryOf(record)));
  }
  packed.forEach((page, n) => pages.put(page, n));
}

/**
 * Brings the summaries of `records` up to date: each page concerned is read
 * once and put once, with every summary of a deleted record removed.
 */
export function storeSummaries(pages: IDBObjectStore, records: readonly StoredNote[], guard: Guard): void {
  const byPage = new Map<number, StoredNote[]>();
  for (const record of records) {
    const n = pageOf(record.id);
    byPage.set(n, [...(byPage.get(n) ?? []), record]);
  }
  for (const [n, changed] of byPage) {
    const request = pages.get(n);
    request.onsuccess = guard(() => {
      const page = ((request.result as PackedSummary[] | undefined) ?? []).slice();
      for (const record of changed) {
        const at = page.findIndex((p) => p[0] === record.id);
        if (record.deletedAt != null) {
          if (at >= 0) page.splice(at, 1);
        } else if (at >= 0) {
          page[at] = pack(summaryOf(record));
        } else {
          page.push(pack(summaryOf(record)));
        }
      }
      pages.put(page, n);
    });
  }
}

/**
 * Reads every page in `tx` with one get per page (far faster in Chromium
 * than one getAll of the same values); the result, once the transaction has
 * completed, is every summary in no particular order.
 */
export function readSummaryPages(tx: IDBTransaction): () => NoteListing[] {
  const pages = tx.objectStore(SUMMARY_PAGES);
  const requests = Array.from({ length: PAGE_COUNT }, (_, n) => pages.get(n));
  return () => {
    const listings: NoteListing[] = [];
    for (const request of requests) {
      for (const packed of (request.result as PackedSummary[] | undefined) ?? []) listings.push(unpack(packed));
    }
    return listings;
  };
}

/** Newest first; equal times in key order (ids compared by code unit, as IndexedDB orders them). */
export function newestFirst<T extends NoteSummary>(entries: T[]): T[] {
  return entries.sort((a, b) => b.updatedAt - a.updatedAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}
