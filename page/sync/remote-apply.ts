import type { Note, NoteStore, StoredNote } from '../store/note-store';
import type { AssetSync } from './asset-sync';
import { mergeThreeWay } from './merge';
import { isRevision, type RemoteNote } from './server-answers';
import type { SyncStateStore } from './sync-state';

export type Applied = 'deferred' | 'unchanged' | 'changed';

export function confirmedRevOf(note: Note): number | undefined {
  const c = (note as StoredNote).confirmedRev;
  return isRevision(c) ? c : undefined;
}

/** What applying a remote note needs from the client. */
export interface RemoteApplyHost {
  readonly store: NoteStore;
  readonly state: SyncStateStore;
  readonly assetSync: AssetSync;
  newId(): string;
  /** Busy on the live channel or unsaved in the editor: never overwritten. */
  dirty(id: string): boolean;
  /** Throws when the client was stopped meanwhile. */
  checkRunning(): void;
  /** Records in the store that its text is the server's. */
  confirm(id: string, text: string, rev: number): Promise<void>;
}

/**
 * Takes one remote version of a note into the store: accepted over a text
 * the server already had, merged line by line with unsynced local edits, or
 * accepted after the local text was kept as a conflict copy.
 * Invariants: a dirty note is deferred, re-asked after every wait before a
 * store write; conflict copies are written before the note is overwritten;
 * one server revision of a note gets at most one copy.
 */
export class RemoteApplier {
  /** Conflict copies of notes without a state entry, by note id: [server rev, copy id]. */
  private readonly copies = new Map<string, [number, string]>();
  /** Conflict copies written since the last push step. */
  readonly freshCopies = new Set<string>();

  constructor(private readonly host: RemoteApplyHost) {}

  async applyRemote(note: RemoteNote): Promise<Applied> {
    const { store, state } = this.host;
    const dirty = (id: string) => this.host.dirty(id);
    const id = note.id;
    if (dirty(id)) return 'deferred';
    if (note.rev <= state.serverRev(id)) return 'unchanged';
    if (note.deletedAt == null) await this.host.assetSync.downloadReferenced(note.content);
    const local = await store.readNote(id);
    this.host.checkRunning();
    if (dirty(id)) return 'deferred';
    const adopted = local ? this.adopt(local) : false;
    const entry = await state.get(id);
    if (entry && note.rev <= entry.serverRev) return adopted ? 'changed' : 'unchanged';

    if (note.deletedAt != null) {
      if (local && local.content !== entry?.baseContent) {
        await this.keepCopy(id, note.rev, local.content);
        if (dirty(id)) return 'deferred';
      }
      if (local) {
        if (dirty(id)) return 'deferred';
        await store.deleteNote(id);
      }
      state.remove(id);
      this.copies.delete(id);
      return local ? 'changed' : 'unchanged';
    }
    if (local && local.content === note.content) {
      state.set(id, note.rev, note.content, local.rev);
      await this.host.confirm(id, note.content, note.rev);
      return 'changed';
    }
    if (!local || confirmedRevOf(local) !== undefined || local.content === entry?.baseContent) return this.accept(note);

    const merge = mergeThreeWay(entry?.baseContent ?? '', local.content, note.content);
    if (!merge.hasConflict) {
      if (dirty(id)) return 'deferred';
      // Forced: the local text before the merge stays in history.
      await store.writeNote(id, merge.merged, true);
      state.set(id, note.rev, note.content);
      return 'changed';
    }
    await this.keepCopy(id, note.rev, local.content);
    if (dirty(id)) return 'deferred';
    return this.accept(note);
  }

  /**
   * Keeps the local text as a note of its own. A note deferred after its copy
   * was made gets the same copy updated next time, never a second one.
   */
  private async keepCopy(id: string, rev: number, text: string): Promise<void> {
    const { state } = this.host;
    const known = state.copyFor(id, rev) ?? (this.copies.get(id)?.[0] === rev ? this.copies.get(id)?.[1] : undefined);
    const copyId = known ?? this.host.newId();
    await this.host.store.writeNote(copyId, text, known !== undefined);
    this.freshCopies.add(copyId);
    if (state.has(id)) state.rememberCopy(id, rev, copyId);
    else this.copies.set(id, [rev, copyId]);
  }

  private async accept(note: RemoteNote): Promise<Applied> {
    if (this.host.dirty(note.id)) return 'deferred';
    return this.accepted(note, await this.host.store.writeNote(note.id, note.content, true, note.rev));
  }

  /** What accepting a pulled note does once it was written (as `record`). */
  accepted(note: RemoteNote, record: Note): Applied {
    const { state } = this.host;
    const adopted = this.adopt(record);
    if (!adopted && state.serverRev(note.id) < note.rev) {
      state.set(note.id, note.rev, note.content, record.content === note.content ? record.rev : undefined);
    }
    this.copies.delete(note.id);
    return 'changed';
  }

  /** Takes in the store's confirmation when it is newer than the entry; true when the state changed. */
  adopt(note: Note): boolean {
    const confirmed = confirmedRevOf(note);
    if (confirmed === undefined || confirmed <= this.host.state.serverRev(note.id)) return false;
    this.host.state.set(note.id, confirmed, note.content, note.rev);
    return true;
  }
}
