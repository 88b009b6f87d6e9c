// The page's storage contract. Everything that reads or writes notes goes
// through a `NoteStore` chosen once at start-up for the current scope; a
// store never sees another scope's data.

/** How long history is kept, and how far back `history` looks: 30 days. */
export const HISTORY_RETENTION_MS = 2_592_000_000;

/** A note as every store returns it. Times are ms since the Unix epoch. */
export interface Note {
  id: string;
  title: string;
  /** Markdown text; empty once deleted. */
  content: string;
  /** 1 on the first write, raised by one on every write and delete. */
  rev: number;
  createdAt: number;
  updatedAt: number;
  /** Null while the note is live. */
  deletedAt: number | null;
}

/** A note as the browser store keeps it. */
export interface StoredNote extends Note {
  /** On a deleted note: the server revision the deletion was based on. Absent: not to be sent. */
  deleteBaseRev?: number;
  /** The server revision whose text is exactly `content`; cleared by every ordinary write. */
  confirmedRev?: number;
}

/** One element of `listNotes`. */
export interface NoteSummary {
  id: string;
  title: string;
  rev: number;
  updatedAt: number;
}

/** One element of `listNoteSummaries`: a summary with what the list shows besides the title. */
export interface NoteListing extends NoteSummary {
  createdAt: number;
  /** The note's one-line preview (see notePreview). */
  preview: string;
  /** The note's inline tags (see noteTags). */
  tags: string[];
}

/** A history entry: the text as it was before the change that made the entry. */
export interface Snapshot {
  id: string;
  content: string;
  savedAt: number;
  /** True when the change was a deletion. */
  deleted: boolean;
}

/** A history entry without its text, named by a key that fetches the text. */
export interface SnapshotSummary {
  key: number;
  id: string;
  /** The opening characters of the text, enough for its title. */
  title: string;
  savedAt: number;
  deleted: boolean;
}

/** One element of a batched write: as `writeNote(id, content, true, confirmedRev)`. */
export interface NoteWrite {
  id: string;
  content: string;
  confirmedRev?: number;
}

/** A deletion still to be pushed to the server. */
export interface Deletion {
  id: string;
  deleteBaseRev: number;
}

/**
 * Storage of one scope's notes. Optional operations may be missing; callers
 * test for them (without `confirmNote` the sync client saves its whole state,
 * without the sync-state pair it uses localStorage, without `pendingDeletes`
 * no deletion is pushed, without `history` no local versions are seen).
 */
export interface NoteStore {
  /** The scope this store belongs to ("" for the local vault). */
  readonly scope: string;
  /** Live notes, most recently updated first. */
  listNotes(): Promise<NoteSummary[]>;
  /** `listNotes` with previews and tags, where the store keeps them apart from the texts. */
  listNoteSummaries?(): Promise<NoteListing[]>;
  /** The live note, or null when absent or deleted. */
  readNote(id: string): Promise<Note | null>;
  /**
   * Creates or replaces the note's text (reviving a deleted note) and returns
   * what was stored. `force` asks for a history checkpoint of the previous
   * text; `confirmedRev` says the text is exactly that server revision.
   */
  writeNote(id: string, content: string, force?: boolean, confirmedRev?: number): Promise<Note>;
  /** The live notes of `ids` in order (null where absent or deleted), read at once. */
  readNotes?(ids: readonly string[]): Promise<(Note | null)[]>;
  /**
   * Several forced writes in one transaction (all or none), each exactly as
   * `writeNote(id, content, true, confirmedRev)`; no id twice. What was stored, in order.
   * With `keepLive`, a note that is live in the store is left as it is and
   * its place in the answer is null: the check and the write are one step.
   */
  writeNotes?(writes: readonly NoteWrite[], keepLive?: boolean): Promise<(Note | null)[]>;
  /** Soft-deletes the note; `deleteBaseRev` marks the deletion for the server. */
  deleteNote(id: string, deleteBaseRev?: number): Promise<void>;
  /** Records that the stored text equals server revision `rev`. */
  confirmNote?(id: string, content: string, rev: number): Promise<void>;
  /** Deleted notes that still carry a `deleteBaseRev`. */
  pendingDeletes?(): Promise<Deletion[]>;
  /** History entries of the last 30 days, newest first. */
  history?(): Promise<Snapshot[]>;
  /** The same entries without their texts, where the store can list them apart. */
  historySummaries?(): Promise<SnapshotSummary[]>;
  /** One entry of historySummaries with its text; null once it has expired. */
  historySnapshot?(key: number): Promise<Snapshot | null>;
  /** The sync client's value under `key`, or null. */
  readSyncState?(key: string): Promise<string | null>;
  /** Replaces the sync client's value under `key`. */
  writeSyncState?(key: string, value: string): Promise<void>;
  /** Replaces several values in one transaction (all or none). */
  writeSyncStates?(entries: readonly (readonly [string, string])[]): Promise<void>;
}
