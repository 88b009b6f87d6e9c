// Pulled notes that this device has never had, applied in batches. On a
// first sync nearly every pulled note is one: taking them in one store read
// and one store write per batch, instead of a read and a write transaction
// per note, is what makes a first sync of thousands of notes take seconds.
//
// A note is taken here only when the one-by-one path would simply accept it
// (a live remote note, no sync entry, not being edited, absent from the
// store, deleted notes included): the batched write stores exactly what
// `writeNote(id, content, true, rev)` would, and `accepted` then does what
// the one-by-one path does after that write. Every other note is handed back.
import type { Note, NoteStore } from '../store/note-store';
import type { RemoteNote } from './server-answers';

/** Notes per store transaction: about 1 MB of text at 2 KB a note. */
export const FRESH_BATCH = 500;

export interface FreshPullHost {
  readonly store: Pick<NoteStore, 'readNotes' | 'writeNotes'>;
  /** The client has no sync entry for the note and it is not being edited. */
  isNew(id: string): boolean;
  /** The note is being edited now. */
  dirty(id: string): boolean;
  /** Fetches the images the text refers to (as before applying any pulled note). */
  download(text: string): Promise<void>;
  /** After the write: what accepting one pulled note does besides storing it. */
  accepted(note: RemoteNote, stored: Note): void;
  /** Throws once the pass was stopped. */
  checkRunning(): void;
}

/** Applies the pulled notes that are new to this device; resolves with the others. */
export async function applyFreshPulls(notes: readonly RemoteNote[], host: FreshPullHost): Promise<RemoteNote[]> {
  const { readNotes, writeNotes } = host.store;
  if (!readNotes || !writeNotes) return [...notes];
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
    const local = await readNotes.call(host.store, batch.map((n) => n.id));
    host.checkRunning();
    const absent = batch.filter((n, i) => {
      const take = local[i] === null && host.isNew(n.id) && !host.dirty(n.id);
      if (!take) rest.push(n);
      return take;
    });
    if (absent.length === 0) continue;
    const stored = await writeNotes.call(
      host.store,
      absent.map((n) => ({ id: n.id, content: n.content, confirmedRev: n.rev })),
    );
    absent.forEach((note, i) => host.accepted(note, stored[i]));
  }
  return rest;
}
