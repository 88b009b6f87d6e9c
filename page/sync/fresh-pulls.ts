// Pulled notes that this device has never had, applied in batches. On a
// first sync nearly every pulled note is one: writing them many to a store
// transaction, instead of a read and a write transaction per note, is what
// makes a first sync of thousands of notes take seconds.
//
// A note is taken here only when the one-by-one path would simply accept it
// (a live remote note, no sync entry, not being edited, not live in the
// store): the batched write checks the store and writes in one step, stores
// exactly what `writeNote(id, content, true, rev)` would, and `accepted`
// then does what the one-by-one path does after that write. Every other
// note, and every note the store found live, is handed back.
import type { Note, NoteStore } from '../store/note-store';
import type { RemoteNote } from './server-answers';

/**
 * Notes per store transaction: about 4 MB of text at 2 KB a note. Each
 * batch also rewrites the summary pages, so fewer, larger batches write
 * less; much larger ones make Chromium's commits slower again.
 */
export const FRESH_BATCH = 2_000;

export interface FreshPullHost {
  readonly store: Pick<NoteStore, 'writeNotes'>;
  /** The client has no sync entry for the note and it is not being edited. */
  isNew(id: string): boolean;
  /** Fetches the images the text refers to (as before applying any pulled note). */
  download(text: string): Promise<void>;
  /** After the write: what accepting one pulled note does besides storing it. */
  accepted(note: RemoteNote, stored: Note): void;
  /** Throws once the pass was stopped. */
  checkRunning(): void;
}

/** Applies the pulled notes that are new to this device; resolves with the others. */
export async function applyFreshPulls(notes: readonly RemoteNote[], host: FreshPullHost): Promise<RemoteNote[]> {
  const { writeNotes } = host.store;
  if (!writeNotes) return [...notes];
  const rest: RemoteNote[] = [];
  const candidates = notes.filter((n) => {
    const fresh = n.deletedAt == null && host.isNew(n.id);
    if (!fresh) rest.push(n);
    return fresh;
  });
  for (let start = 0; start < candidates.length; start += FRESH_BATCH) {
    host.checkRunning();
    const batch = candidates.slice(start, start + FRESH_BATCH);
    for (const note of batch) await host.download(note.content);
    host.checkRunning();
    // Asked again after the downloads: an edit may have begun meanwhile.
    const writable = batch.filter((n) => {
      const take = host.isNew(n.id);
      if (!take) rest.push(n);
      return take;
    });
    if (writable.length === 0) continue;
    const stored = await writeNotes.call(
      host.store,
      writable.map((n) => ({ id: n.id, content: n.content, confirmedRev: n.rev })),
      true,
    );
    writable.forEach((note, i) => {
      const record = stored[i];
      if (record) host.accepted(note, record);
      else rest.push(note);
    });
  }
  return rest;
}
