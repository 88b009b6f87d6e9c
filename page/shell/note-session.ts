import type { Note, NoteStore } from '../store/note-store';
import { notePreview, noteTags } from '../store/note-text';
import type { CaretPosition } from './editor-surface';
import { listStore, toListEntry, upsertEntry, type CacheEntry, type ListEntry } from './list-model';
import { fold } from './search';
import { NoteHistory } from './note-history';
import { followOutsideChanges } from './outside-changes';
import type { MirrorChange, SessionHost } from './session-host';

export type { MirrorChange, SessionEditor, SessionHost, SessionList, SessionPanes, SessionSaver } from './session-host';

const UNDO_TOAST_MS = 5000;

interface ViewMemory {
  cursor: CaretPosition;
  scroll: number;
}

/**
 * One store's notes as this page shows them: the list, the note cache, the
 * active note and the ways to move between notes. Invariants: the store never
 * changes within a session (switching store means replacing the session);
 * every step that awaits checks `isCurrent` (or `isOpen` for work that is not
 * tied to one navigation) before it acts; only open, new, delete and the
 * outside-change handling change the active note.
 */
export class NoteSession {
  list: ListEntry[] = [];
  readonly cache = new Map<string, CacheEntry>();
  activeId = '';
  /** The active note is a fresh empty one not written to the store yet. */
  unsavedNew = false;
  readonly history = new NoteHistory();
  private readonly viewMemory = new Map<string, ViewMemory>();
  private navigation = 0;
  private closed = false;

  constructor(
    readonly store: NoteStore,
    readonly scope: string,
    /** A folder of Markdown files picked in the browser: sync, pins and drafts are off. */
    readonly folderMode: boolean,
    private readonly host: SessionHost,
  ) {}

  // ---- currency ----------------------------------------------------------

  /** Starts a step that shows a note; every step started earlier becomes stale. */
  private turn(): number {
    return ++this.navigation;
  }

  /** The session is open and no other note was asked for since `turn`. */
  private isCurrent(turn: number): boolean {
    return !this.closed && turn === this.navigation;
  }

  /** The stored revision of the active note; 0 while it was never stored. */
  get activeRev(): number {
    return this.unsavedNew ? 0 : (this.cache.get(this.activeId)?.rev ?? 0);
  }

  /** False once the session was replaced: its store is no longer the page's. */
  get isOpen(): boolean {
    return !this.closed;
  }

  /** Ends the session; steps still awaiting drop their results. */
  close(): void {
    this.closed = true;
  }

  // ---- start ---------------------------------------------------------------

  /**
   * Lists the notes and picks the active one: the remembered note when it is
   * listed, else the newest. An empty account vault gets an unsaved empty
   * note, an empty local vault the welcome note. Returns the text to show.
   */
  async load(rememberedId: string, hasAccount: boolean, welcome: string, avoidId = ''): Promise<string> {
    // The remembered note is nearly always the one opened, so its read runs
    // alongside the listing rather than after it; a note the listing leaves
    // out is never opened from it, and a failed or empty early read is
    // simply read again, so its errors surface as they did.
    const early = rememberedId && rememberedId !== avoidId ? this.store.readNote(rememberedId).catch(() => null) : null;
    const listed = await listStore(this.store);
    let text = '';
    // `avoidId` names a note that must not be opened by itself (it hung the last page).
    const open = listed.filter((n) => n.id !== avoidId);
    if (listed.length > 0) {
      this.list = listed.map(toListEntry);
    }
    if (open.length > 0) {
      const chosen = open.some((e) => e.id === rememberedId) ? rememberedId : open[0].id;
      // A note deleted after the listing (the folder mirror imports at launch too) is left out, not fatal.
      let note: Note | null = null;
      for (const id of [chosen, ...this.list.map((e) => e.id).filter((id) => id !== chosen && id !== avoidId)]) {
        note = (id === rememberedId && early ? await early : null) ?? (await this.store.readNote(id));
        if (note) break;
        this.list = this.list.filter((e) => e.id !== id);
      }
      if (!note) throw new Error('Could not load note');
      this.activeId = note.id;
      this.cacheNote(note);
      text = note.content;
    } else if (hasAccount || listed.length > 0) {
      this.activeId = this.host.newId();
      this.unsavedNew = true;
    } else {
      const note = await this.store.writeNote(this.host.newId(), welcome);
      this.cacheNote(note);
      this.list = [toListEntry(note)];
      this.activeId = note.id;
      text = note.content;
    }
    if (!this.unsavedNew) this.host.rememberActive(this.activeId);
    return text;
  }

  // ---- the cache and the list ------------------------------------------

  cacheNote(note: Note): void {
    this.cacheText(note, note.content);
  }

  private cacheText(record: Note, text: string): void {
    // Folded as it is cached, one note at a time: left to the first search, it
    // lower-cased thousands of notes within one keystroke.
    this.cache.set(record.id, { rev: record.rev, updatedAt: record.updatedAt, content: text, preview: notePreview(text), tags: noteTags(text), folded: fold(text) });
  }

  isListed(id: string): boolean {
    return this.list.some((e) => e.id === id);
  }

  // ---- saving the active note ------------------------------------------

  /** Writes the editor's text as the active note. */
  writeActive(text: string, confirmedRev: number | undefined): Promise<Note> {
    return this.store.writeNote(this.activeId, text, false, confirmedRev);
  }

  /** After each write of the save loop: the written text is what the cache and list show. */
  noteWritten(record: Note, text: string): void {
    if (record.id === this.activeId && this.unsavedNew) {
      this.unsavedNew = false;
      if (!this.folderMode) this.host.rememberActive(this.activeId);
    }
    this.cacheText(record, text);
    this.list = upsertEntry(this.list, toListEntry(record));
    this.host.list.render();
  }

  // ---- moving between notes --------------------------------------------

  /** Shows another note, saving the current one first. */
  async openNote(id: string, recordHistory = true, reveal = false): Promise<void> {
    const turn = this.turn();
    const { editor, list, panes, scroller, warning, saver } = this.host;
    if (id === this.activeId) {
      panes.revealOrFocus(reveal);
      return;
    }
    if (recordHistory && this.activeId && !this.unsavedNew) this.history.visitFrom(this.activeId);
    if (!(await saver.save()) || !this.isCurrent(turn)) return;
    let note: Note | null;
    try {
      note = await this.store.readNote(id);
    } catch {
      warning.show('Could not read note.');
      return;
    }
    if (!note || saver.dirty || !this.isCurrent(turn)) return;
    this.rememberView();
    this.cacheNote(note);
    this.unsavedNew = false;
    this.activeId = id;
    if (!this.folderMode) this.host.rememberActive(id);
    const memory = this.viewMemory.get(id);
    editor.load(note.content, memory?.cursor);
    editor.showRemoteCursors();
    if (!panes.listCoversEditor()) scroller.scrollTop = memory?.scroll ?? 0;
    list.render();
    panes.revealOrFocus(reveal);
  }

  /** Opens the note a wiki link names, or creates it. */
  async openByLink(target: string): Promise<void> {
    const trimmed = target.trim();
    if (!trimmed) return;
    const lower = trimmed.toLowerCase();
    const bare = lower.endsWith('.md') ? lower.slice(0, -3) : lower;
    const found = this.list.find((e) => {
      const t = e.title.toLowerCase();
      return e.id === lower || t === lower || t === bare;
    });
    if (found) {
      await this.openNote(found.id);
      return;
    }
    this.history.visitFrom(this.activeId);
    await this.newNote(trimmed);
  }

  async back(): Promise<void> {
    const id = this.history.step('back', this.activeId, (id) => this.isListed(id));
    if (id != null) await this.openNote(id, false);
  }

  async forward(): Promise<void> {
    const id = this.history.step('forward', this.activeId, (id) => this.isListed(id));
    if (id != null) await this.openNote(id, false);
  }

  /** Creates a note; without title and content starts an unsaved empty one. False when nothing was created. */
  async newNote(title = '', content?: string, reveal = false): Promise<boolean> {
    const turn = this.turn();
    const { editor, list, panes, scroller, warning, saver } = this.host;
    if (saver.dirty || saver.saving) {
      if (!(await saver.save())) return false;
    }
    const name = title.trim();
    const id = this.host.newId();
    const text = content ?? (name ? `# ${name}\n\n` : '');
    if (!name && !text && !this.folderMode) {
      if (!this.isCurrent(turn)) return false;
      this.rememberView();
      this.unsavedNew = true;
      this.activeId = id;
      editor.load('');
      editor.showRemoteCursors();
      editor.insertMode();
      scroller.scrollTop = 0;
      list.render();
      panes.revealOrFocus(reveal);
      return true;
    }
    let note: Note;
    try {
      note = await this.store.writeNote(id, text);
    } catch {
      warning.show('Could not create note. Check storage.');
      return false;
    }
    if (!this.isOpen) return false;
    this.cacheNote(note);
    // Created either way; shown only when nothing was typed or asked for meanwhile.
    if (saver.dirty || !this.isCurrent(turn)) {
      this.list = upsertEntry(this.list, toListEntry(note));
      list.render();
      return true;
    }
    list.clearSearchAndFilter();
    list.toTop();
    this.rememberView();
    this.unsavedNew = false;
    this.activeId = note.id;
    if (!this.folderMode) this.host.rememberActive(note.id);
    this.list = upsertEntry(this.list, toListEntry(note));
    editor.load(text, endOf(text));
    editor.insertMode();
    scroller.scrollTop = 0;
    list.render();
    panes.revealOrFocus(reveal);
    return true;
  }

  /** Saves the open note, then creates a new one holding `text`; throws when either fails. */
  async restore(text: string): Promise<void> {
    if (!(await this.host.saver.save())) throw new Error('not saved');
    if (!(await this.newNote('', text))) throw new Error('not created');
  }

  /** A note's text: the editor's for the open note, else the stored one; null when unreadable. */
  private async noteContent(id: string): Promise<string | null> {
    if (id === this.activeId) return this.host.editor.getText();
    try {
      return (await this.store.readNote(id))?.content ?? null;
    } catch {
      return null;
    }
  }

  /** Moves a note to the trash and offers "Undo" (a new note with its text). */
  async deleteNote(id: string): Promise<void> {
    const { editor, list, warning, toast, saver } = this.host;
    if (!(await saver.save())) return;
    const text = await this.noteContent(id);
    try {
      const viaSync = this.host.syncDelete();
      if (viaSync) await viaSync(id);
      else await this.store.deleteNote(id);
    } catch {
      warning.show('Could not move note to Trash. Try again.');
      return;
    }
    this.list = this.list.filter((e) => e.id !== id);
    this.viewMemory.delete(id);
    this.cache.delete(id);
    list.render();
    // Typing during the deletion may have been saved just before the note was deleted.
    const kept = id === this.activeId ? editor.getText() : text;
    if (kept != null) {
      toast.show('Moved to trash', { label: 'Undo', run: () => void this.newNote('', kept, true) }, UNDO_TOAST_MS);
    }
    if (id === this.activeId && !saver.dirty) {
      const first = this.list[0];
      if (first) await this.openNote(first.id, false);
      else await this.newNote();
    }
  }

  /** Puts a note's Markdown on the clipboard. */
  async copyNote(id: string): Promise<void> {
    const { warning, toast } = this.host;
    const text = await this.noteContent(id);
    if (text == null) {
      warning.show('Could not read note.');
      return;
    }
    try {
      await this.host.writeClipboard(text);
      toast.show('Copied Markdown to clipboard');
    } catch {
      warning.show('Could not copy Markdown. Check clipboard permissions.');
    }
  }

  /** Keeps caret and scroll offset of the active note for when it is opened again. */
  rememberView(): void {
    if (!this.activeId) return;
    this.viewMemory.set(this.activeId, { cursor: this.host.editor.caret(), scroll: this.host.scroller.scrollTop });
  }

  // ---- changes made elsewhere ------------------------------------------

  /** The folder mirror changed notes of some scope; true when this session followed them. */
  async mirrorChanged(change: MirrorChange): Promise<boolean> {
    if (change.scope !== this.scope || !change.changedIds?.length || this.folderMode) return false;
    await this.outsideChanges(change.changedIds, true);
    return true;
  }

  /** Another device or the mirror folder changed notes: list again and follow the open note. */
  outsideChanges(ids: string[], readChanged: boolean): Promise<void> {
    return followOutsideChanges(this, this.host, ids, readChanged);
  }
}

function endOf(text: string): CaretPosition {
  const lines = text.split('\n');
  return { line: lines.length - 1, col: lines[lines.length - 1].length };
}
