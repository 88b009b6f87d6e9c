import type { Note, NoteStore } from '../store/note-store';
import { keepChangesSince, listStore, toListEntry, type CacheEntry, type ListEntry } from './list-model';
import type { SessionHost } from './session-host';

/** The note session, as far as following outside changes reads and moves it. */
export interface ChangedSession {
  readonly store: Pick<NoteStore, 'listNotes' | 'listNoteSummaries' | 'readNote'>;
  readonly folderMode: boolean;
  readonly isOpen: boolean;
  readonly unsavedNew: boolean;
  readonly activeId: string;
  readonly cache: Map<string, CacheEntry>;
  list: ListEntry[];
  cacheNote(note: Note): void;
  isListed(id: string): boolean;
  openNote(id: string, recordHistory?: boolean): Promise<void>;
  newNote(): Promise<boolean>;
}

export type OutsideChangesHost = Pick<SessionHost, 'editor' | 'saver' | 'list' | 'refreshCache'>;

/**
 * Another device or the mirror folder changed notes: list again and follow
 * the open note. With `readChanged` (the mirror's case) the changed notes'
 * cache entries are read again at once. Unsaved text is never replaced.
 */
export async function followOutsideChanges(session: ChangedSession, host: OutsideChangesHost, ids: string[], readChanged: boolean): Promise<void> {
  if (session.folderMode) return;
  const { editor, saver, list } = host;
  const before = new Set(session.list);
  let listed: ListEntry[];
  try {
    listed = (await listStore(session.store)).map(toListEntry);
  } catch {
    return;
  }
  if (!session.isOpen) return;
  session.list = keepChangesSince(listed, before, session.list);
  if (readChanged) {
    for (const id of ids) {
      try {
        const note = await session.store.readNote(id);
        if (note) session.cacheNote(note);
        else session.cache.delete(id);
      } catch {
        // Left to the cache refresh below.
      }
    }
  }
  list.render();
  host.refreshCache();
  if (saver.dirty || session.unsavedNew) return;
  if (!session.isListed(session.activeId)) {
    const first = session.list[0];
    if (first) await session.openNote(first.id, false);
    else if (ids.includes(session.activeId)) await session.newNote();
    return;
  }
  if (!ids.includes(session.activeId)) return;
  const id = session.activeId;
  const asked = editor.getText();
  let note: Note | null = null;
  try {
    note = await session.store.readNote(id);
  } catch {
    return;
  }
  // Typing saved while the read was in flight is newer than what the read found.
  const unchanged = !saver.dirty && session.isOpen && session.activeId === id && editor.getText() === asked;
  if (note && unchanged && asked !== note.content) editor.replace(note.content);
}
