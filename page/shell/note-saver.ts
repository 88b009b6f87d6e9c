import type { Note } from '../store/note-store';
import type { Drafts } from './drafts';
import { SaveLoop } from './save-loop';
import type { ShellSyncClient } from './sync-port';
import type { Timers } from './timers';
import type { TypingJournal } from './typing-journal';

export const NOT_SAVED_WARNING = 'Not saved — retry or copy your text before leaving';

/** The active note's side of a save. */
export interface SavedNote {
  readonly activeId: string;
  readonly folderMode: boolean;
  /** The stored revision the editor's text was typed on; 0 for a note never stored. */
  readonly activeRev?: number;
  writeActive(text: string, confirmedRev: number | undefined): Promise<Note>;
  noteWritten(record: Note, text: string): void;
}

export interface NoteSaverHost {
  timers: Timers;
  /** The current session. */
  note(): SavedNote;
  editorText(): string;
  sync(): Pick<ShellSyncClient, 'confirmedRevision' | 'editorSaved' | 'isLive' | 'hasSyncedNote' | 'syncNow'> | null;
  drafts: Pick<Drafts, 'write' | 'clearOwn'>;
  warning: { show(message: string): void; hide(): void };
  /** A draft was written: the draft indicator may change. */
  draftWritten(): void;
  /** The native journal of unsaved typing; absent in a plain browser. */
  journal?: Pick<TypingJournal, 'typed' | 'saved'> | null;
  /** Told whether closing the window must ask first (the last save failed). */
  closeGuard?: { hold(held: boolean): void } | null;
}

/**
 * Saving the active note and what surrounds it: the save loop, the emergency
 * draft when a save fails or the page goes away, and the sync pass after a
 * save. The loop keeps its own invariants (one write at a time, one timer,
 * clean only after writing the editor's text); this class adds that a failed
 * save always leaves a draft (outside folder mode) and the warning shown.
 */
export class NoteSaver {
  private readonly loop: SaveLoop<Note>;
  private closeHeld = false;

  constructor(private readonly host: NoteSaverHost) {
    this.loop = new SaveLoop<Note>({
      timers: host.timers,
      getText: () => host.editorText(),
      write: async (text) => {
        const note = host.note();
        const confirmed = host.sync()?.confirmedRevision(note.activeId, text) ?? undefined;
        const record = await note.writeActive(text, confirmed);
        // A store already holding a newer confirmation answers a confirmed write with its
        // stored record, unwritten; the editor's text must still be stored, unconfirmed.
        if (confirmed !== undefined && record.content !== text) return note.writeActive(text, undefined);
        return record;
      },
      written: (record, text, stillDirty) => {
        host.note().noteWritten(record, text);
        // The journalled text now builds on the revision just written.
        if (stillDirty) this.journalEdit();
        const sync = host.sync();
        if (!stillDirty && sync) void sync.editorSaved(record).catch(() => undefined);
      },
      succeeded: () => {
        host.drafts.clearOwn();
        host.warning.hide();
        host.journal?.saved(host.note().activeId);
        this.holdClose(false);
        const sync = host.sync();
        // With the live channel open on a synced note, the edit already travelled as operations.
        if (sync && !(sync.isLive() && sync.hasSyncedNote(host.note().activeId))) void sync.syncNow().catch(() => undefined);
      },
      failed: () => {
        this.writeDraft();
        host.warning.show(NOT_SAVED_WARNING);
        host.draftWritten();
        this.holdClose(true);
      },
    });
  }

  get dirty(): boolean {
    return this.loop.dirty;
  }

  get saving(): boolean {
    return this.loop.saving;
  }

  /** True when everything typed so far is stored. */
  save(): Promise<boolean> {
    return this.loop.save();
  }

  edited(): void {
    this.loop.edited();
    this.journalEdit();
  }

  /** The first edit of an unsaved new note: written at once so the note gets listed. */
  editedNow(): Promise<boolean> {
    const saved = this.loop.editedNow();
    this.journalEdit();
    return saved;
  }

  /** True while the last save failed and its text is still unsaved: closing must ask. */
  get failedUnsaved(): boolean {
    return this.closeHeld && this.loop.dirty;
  }

  /** The journal could not take the text: keep the page's own copy instead. */
  journalFailed(): void {
    if (this.needsDraft()) this.writeDraft();
  }

  private journalEdit(): void {
    const note = this.host.note();
    if (!this.host.journal || note.folderMode) return;
    this.host.journal.typed(note.activeId, note.activeRev ?? 0);
  }

  private holdClose(held: boolean): void {
    if (this.closeHeld === held) return;
    this.closeHeld = held;
    this.host.closeGuard?.hold(held);
  }

  /** The warning bar was clicked: saves again when something is unsaved. */
  retry(): boolean {
    if (!this.loop.dirty) return false;
    void this.save();
    return true;
  }

  /** The page is about to unload: keeps a copy; true when the user should be asked to stay. */
  leaving(): boolean {
    if (!this.needsDraft()) return false;
    this.writeDraft();
    return true;
  }

  /** The page is being hidden or discarded: keeps a copy, then tries to save. */
  putAway(): void {
    if (!this.needsDraft()) return;
    this.writeDraft();
    void this.save();
  }

  private needsDraft(): boolean {
    return this.loop.dirty && !this.host.note().folderMode;
  }

  private writeDraft(): void {
    const note = this.host.note();
    if (!note.folderMode) this.host.drafts.write(note.activeId, this.host.editorText(), this.host.timers.now());
  }
}
