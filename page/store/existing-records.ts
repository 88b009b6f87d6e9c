// Finding which of a batch's notes already have a record, inside the
// batch's own write transaction.
//
// Chromium answers a get of an absent key hardly faster than a get of a
// present one, and a batch of pulled notes is mostly absent: a first sync of
// 10,000 notes spent seconds on gets that found nothing. One key read over
// the batch's key range tells which ids exist; only those are fetched.
import type { StoredNote } from './note-store';
import type { Guard } from './transact';

/** Below this many ids, one get per id is as cheap as the key read. */
const KEY_READ_MIN = 8;
/** A range holding more keys than this many per id is fetched id by id instead. */
const KEYS_PER_ID = 2;

/**
 * Reads the records of `ids` from `notes` and calls `done` with those that
 * exist, by id. Every request is issued in the caller's transaction, so the
 * records are exactly what the transaction's later puts replace.
 */
export function readExisting(notes: IDBObjectStore, ids: readonly string[], guard: Guard, done: (found: Map<string, StoredNote>) => void): void {
  const found = new Map<string, StoredNote>();
  const fetch = (wanted: readonly string[]) => {
    let waiting = wanted.length;
    if (waiting === 0) return done(found);
    for (const id of wanted) {
      const request = notes.get(id);
      request.onsuccess = guard(() => {
        const record = request.result as StoredNote | undefined;
        if (record) found.set(id, record);
        if (--waiting === 0) done(found);
      });
    }
  };
  if (ids.length < KEY_READ_MIN) return fetch(ids);
  // String keys are ordered by code unit, as the default sort orders them.
  const sorted = [...ids].sort();
  const limit = ids.length * KEYS_PER_ID;
  const keys = notes.getAllKeys(IDBKeyRange.bound(sorted[0], sorted[sorted.length - 1]), limit);
  keys.onsuccess = guard(() => {
    const present = keys.result as string[];
    // A full answer may have been cut short: then nothing is known of the rest.
    if (present.length >= limit) return fetch(ids);
    const set = new Set(present);
    fetch(ids.filter((id) => set.has(id)));
  });
}
