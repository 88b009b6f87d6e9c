// Stand-ins for the shell's unit tests: an in-memory vault and timers the
// test drives. Not part of the page.
import { createNoteId } from '../store/note-id';
import type { Note, NoteStore, NoteSummary } from '../store/note-store';
import { noteTitle } from '../store/note-text';
import { NoteSaver } from './note-saver';
import { NoteSession } from './note-session';
import type { Timers } from './timers';
import { WELCOME_NOTE } from './welcome-note';

/** An in-memory vault whose reads can be made to vanish or fail per note. */
export class MemoryStore implements NoteStore {
  readonly notes = new Map<string, Note>();
  writes = 0;
  onRead: (id: string) => Promise<void> | void = () => undefined;
  private clock = 1_800_000_000_000;
  constructor(readonly scope: string) {}
  async listNotes(): Promise<NoteSummary[]> {
    return [...this.notes.values()].sort((a, b) => b.updatedAt - a.updatedAt).map(({ id, title, rev, updatedAt }) => ({ id, title, rev, updatedAt }));
  }
  async readNote(id: string): Promise<Note | null> {
    await this.onRead(id);
    return this.notes.get(id) ?? null;
  }
  async writeNote(id: string, content: string): Promise<Note> {
    this.writes++;
    const old = this.notes.get(id);
    const now = ++this.clock;
    const note = { id, title: noteTitle(content), content, rev: (old?.rev ?? 0) + 1, createdAt: old?.createdAt ?? now, updatedAt: now, deletedAt: null };
    this.notes.set(id, note);
    return note;
  }
  async deleteNote(id: string): Promise<void> {
    this.notes.delete(id);
  }
}

/** A localStorage in memory. */
export class MemoryStorage implements Storage {
  private map = new Map<string, string>();
  get length() {
    return this.map.size;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, String(v));
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
  clear() {
    this.map.clear();
  }
}

/** Lets every promise chain that is ready run. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

/** Timers driven by the test. */
export class FakeTimers implements Timers {
  time = 0;
  private next = 1;
  private pending = new Map<number, { at: number; fn: () => void }>();
  now = () => this.time;
  setTimeout = (fn: () => void, ms: number) => {
    const id = this.next++;
    this.pending.set(id, { at: this.time + ms, fn });
    return id;
  };
  clearTimeout = (id: unknown) => void this.pending.delete(id as number);
  get count() {
    return this.pending.size;
  }
  /** Moves time forward, running due timers and letting promises settle between them. */
  async advance(ms: number) {
    const end = this.time + ms;
    for (;;) {
      const due = [...this.pending.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.time = due[1].at;
      this.pending.delete(due[0]);
      due[1].fn();
      await flush();
    }
    this.time = end;
    await flush();
  }
}

/** A note session over a store, with a text-only editor and the real save. */
export interface SessionHarness {
  session: NoteSession;
  saver: NoteSaver;
  /** The editor's text now. */
  text(): string;
  /** Replaces the editor's text as typing would. */
  type(text: string): void;
  warnings: string[];
  toasts: { message: string; run?: () => void }[];
}

export async function openTestSession(store: NoteStore, hasAccount = false): Promise<SessionHarness> {
  const timers = new FakeTimers();
  let text = '';
  const warnings: string[] = [];
  const toasts: SessionHarness['toasts'] = [];
  const host = { session: null as unknown as NoteSession };
  const saver = new NoteSaver({
    timers,
    note: () => host.session,
    editorText: () => text,
    sync: () => null,
    drafts: { write: () => undefined, clearOwn: () => undefined },
    warning: { show: (m) => void warnings.push(m), hide: () => undefined },
    draftWritten: () => undefined,
  });
  const session = new NoteSession(store, '', false, {
    editor: {
      getText: () => text,
      load: (t) => void (text = t),
      replace: (t) => void (text = t),
      caret: () => ({ line: 0, col: 0 }),
      insertMode: () => undefined,
      showRemoteCursors: () => undefined,
    },
    list: { render: () => undefined, clearSearchAndFilter: () => undefined, toTop: () => undefined },
    panes: { listCoversEditor: () => false, revealOrFocus: () => undefined },
    scroller: { scrollTop: 0 },
    warning: { show: (m) => void warnings.push(m) },
    toast: { show: (message, action) => void toasts.push({ message, run: action?.run }) },
    saver,
    newId: () => createNoteId(),
    rememberActive: () => undefined,
    writeClipboard: async () => undefined,
    syncDelete: () => null,
    refreshCache: () => undefined,
  });
  host.session = session;
  text = await session.load('', hasAccount, WELCOME_NOTE);
  return {
    session,
    saver,
    text: () => text,
    type: (t) => {
      text = t;
      saver.edited();
    },
    warnings,
    toasts,
  };
}
