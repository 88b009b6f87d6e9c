// The note store of a folder the user picked in a plain browser: one
// Markdown file per note, tied to its identifier by the folder's index, with
// history snapshots as small files in a hidden folder. Nothing watches the
// folder; it is read whenever the page asks for a list or a note.
//
// Invariants: the operations of one store run one at a time through its
// queue (an index load or a name choice never interleaves with another
// operation's); the index is saved before a new note's file is written, so
// the index may name a file not written yet, never the reverse; revisions
// count writes in this page load only.
import { folderEntries, isNotFound, readFileText, resolveFileHandle, writeFileData, pathElements, openFolder } from './folder-files';
import { folderFileName } from './folder-file-name';
import { pruneHistory, readHistory, writeSnapshot } from './folder-history';
import { FolderIndex } from './folder-index';
import { createNoteId, isNoteId } from './note-id';
import type { Note, NoteStore, NoteSummary, Snapshot } from './note-store';
import { noteTitle } from './note-text';
import { SerialQueue } from './serial-queue';

/** Folders never walked for notes, besides every name beginning with ".". */
export const SKIPPED_FOLDERS: ReadonlySet<string> = new Set(['.git', '.obsidian', '.trash', 'node_modules', 'assets']);

/** A write after this long since this store's last snapshot of a note takes a new one. */
export const SNAPSHOT_INTERVAL_MS = 60_000;

const MARKDOWN = /\.md$/i;
// Files read at once while listing: each read is a round trip to the
// browser's file back end, so a few in flight hide most of the latency.
const PARALLEL_READS = 16;

export interface FolderNoteStoreOptions {
  /** Current time in ms; defaults to `Date.now`. */
  now?: () => number;
  /** A fresh random UUID for snapshot names; defaults to `crypto.randomUUID`. */
  randomUUID?: () => string;
}

/** The title of a file's text, or its name when the text has none. */
export function deriveTitle(path: string, text: string): string {
  const title = noteTitle(text);
  if (title !== 'Untitled') return title;
  const name = (path.split('/').pop() ?? '').replace(MARKDOWN, '');
  return name === '' ? 'Untitled' : name;
}

export class FolderNoteStore implements NoteStore {
  /** Folder notes belong to no account. */
  readonly scope = '';
  private readonly index: FolderIndex;
  private readonly queue = new SerialQueue();
  /** Note id → revision in this page load. */
  private readonly revMap = new Map<string, number>();
  /** Note id → when this store last wrote a snapshot of it. */
  private readonly checkpoints = new Map<string, number>();
  /** Note id → the file's last-modified time when this store last read or wrote it. */
  private readonly lastRead = new Map<string, number>();
  /** Relative path → the title a listing derived, with the file's time and size then. */
  private readonly titles = new Map<string, { title: string; lastModified: number; size: number }>();
  private readonly now: () => number;
  private readonly randomUUID: () => string;

  constructor(
    private readonly rootDir: FileSystemDirectoryHandle,
    options: FolderNoteStoreOptions = {},
  ) {
    this.index = new FolderIndex(rootDir);
    this.now = options.now ?? Date.now;
    this.randomUUID = options.randomUUID ?? (() => crypto.randomUUID());
  }

  /** The picked folder's name. */
  get folderName(): string {
    return this.rootDir.name;
  }

  listNotes(): Promise<NoteSummary[]> {
    return this.queue.run(async () => {
      await this.index.load();
      const list: NoteSummary[] = [];
      await this.walkDir(this.rootDir, '', list);
      // Identifiers given to new files become permanent here.
      await this.index.save();
      return list.sort((a, b) => b.updatedAt - a.updatedAt);
    });
  }

  readNote(id: string): Promise<Note | null> {
    return this.queue.run(() => this.read(id));
  }

  /** `force` and `confirmedRev` are accepted and ignored: a folder keeps no server state. */
  writeNote(id: string, content: string): Promise<Note> {
    if (!isNoteId(id)) return Promise.reject(new Error('Expected a UUIDv7 note ID'));
    return this.queue.run(async () => {
      await this.index.load();
      await this.backup(id, false);
      let path = this.index.paths.get(id);
      if (path === undefined) {
        path = await this.newPath(noteTitle(content));
        this.index.bind(path, id);
      }
      await this.index.save();
      const handle = await resolveFileHandle(this.rootDir, path, true);
      this.lastRead.set(id, await writeFileData(handle, content));
      const rev = (this.revMap.get(id) ?? 0) + 1;
      this.revMap.set(id, rev);
      const now = this.now();
      return { id, title: deriveTitle(path, content), content, rev, createdAt: now, updatedAt: now, deletedAt: null };
    });
  }

  /** Removes the note's file for good; its last text lives on in a snapshot. The base revision is ignored. */
  deleteNote(id: string): Promise<void> {
    return this.queue.run(async () => {
      await this.backup(id, true);
      const path = this.index.paths.get(id);
      if (path === undefined) return;
      const elements = pathElements(path);
      const name = elements.pop() ?? '';
      const dir = await openFolder(this.rootDir, elements, false);
      await dir.removeEntry(name);
      this.revMap.delete(id);
      this.index.forget(id);
      await this.index.save();
    });
  }

  history(): Promise<Snapshot[]> {
    return this.queue.run(() => readHistory(this.rootDir, this.now()));
  }

  private async read(id: string): Promise<Note | null> {
    await this.index.load();
    const path = this.index.paths.get(id);
    if (path === undefined) return null;
    let file;
    try {
      file = await readFileText(await resolveFileHandle(this.rootDir, path, false));
    } catch (error) {
      if (isNotFound(error)) return null;
      throw error;
    }
    this.lastRead.set(id, file.lastModified);
    return {
      id,
      title: deriveTitle(path, file.text),
      content: file.text,
      rev: this.revMap.get(id) ?? 1,
      createdAt: file.lastModified,
      updatedAt: file.lastModified,
      deletedAt: null,
    };
  }

  /**
   * Keeps the text a change is about to replace: always before a deletion,
   * and before a write unless the file is as this store last saw it and its
   * last snapshot here is under a minute old. So a change another program
   * made to the file is never overwritten without a copy.
   */
  private async backup(id: string, deleted: boolean): Promise<void> {
    const last = this.lastRead.get(id);
    const note = await this.read(id);
    if (!note) return;
    const now = this.now();
    if (!deleted && last === note.updatedAt && now - (this.checkpoints.get(id) ?? 0) < SNAPSHOT_INTERVAL_MS) return;
    await writeSnapshot(this.rootDir, { id, content: note.content, savedAt: now, deleted }, this.randomUUID());
    this.checkpoints.set(id, now);
    // Housekeeping only: a failed prune must not fail the change, and the
    // next snapshot tries again.
    await pruneHistory(this.rootDir, now).catch(() => undefined);
  }

  /** The first free name for a new note titled `title`: "plan.md", "plan (2).md", … */
  private async newPath(title: string): Promise<string> {
    const base = folderFileName(title).replace(MARKDOWN, '');
    for (let n = 1; ; n++) {
      const candidate = n === 1 ? `${base}.md` : `${base} (${n}).md`;
      if (this.index.ids.has(candidate)) continue;
      try {
        await this.rootDir.getFileHandle(candidate);
      } catch (error) {
        if (isNotFound(error)) return candidate;
        throw error;
      }
    }
  }

  /**
   * Adds a summary for every Markdown file below `dir` to `list`. Folders
   * are walked first and the files read afterwards, several at a time; new
   * files are bound in the order the walk found them. A file that cannot be
   * read is left out.
   */
  private async walkDir(dir: FileSystemDirectoryHandle, prefix: string, list: NoteSummary[]): Promise<void> {
    const found: [string, FileSystemFileHandle][] = [];
    await collectMarkdown(dir, prefix, found);
    const read = new Array<{ title: string; lastModified: number } | null>(found.length).fill(null);
    let next = 0;
    const reader = async () => {
      while (next < found.length) {
        const i = next++;
        const [path, handle] = found[i];
        try {
          read[i] = await this.readTitle(path, handle);
        } catch {
          read[i] = null;
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(PARALLEL_READS, found.length) }, reader));
    found.forEach(([path], i) => {
      const file = read[i];
      if (!file) return;
      let id = this.index.ids.get(path);
      if (id === undefined) {
        id = createNoteId(this.now());
        this.index.bind(path, id);
      }
      list.push({ id, title: file.title, rev: this.revMap.get(id) ?? 1, updatedAt: file.lastModified });
    });
  }

  /** The file's title, read again only when its time or size changed since the last listing. */
  private async readTitle(path: string, handle: FileSystemFileHandle): Promise<{ title: string; lastModified: number }> {
    const file = await handle.getFile();
    const known = this.titles.get(path);
    if (known && known.lastModified === file.lastModified && known.size === file.size) return known;
    const title = deriveTitle(path, await file.text());
    const seen = { title, lastModified: file.lastModified, size: file.size };
    this.titles.set(path, seen);
    return seen;
  }
}

/** The Markdown files below `dir`, outside hidden and skipped folders, in walk order. */
async function collectMarkdown(dir: FileSystemDirectoryHandle, prefix: string, found: [string, FileSystemFileHandle][]): Promise<void> {
  for await (const entry of folderEntries(dir)) {
    if (entry.name.startsWith('.')) continue;
    if (entry.kind === 'directory') {
      if (!SKIPPED_FOLDERS.has(entry.name)) await collectMarkdown(entry as FileSystemDirectoryHandle, `${prefix}${entry.name}/`, found);
    } else if (MARKDOWN.test(entry.name)) {
      found.push([prefix + entry.name, entry as FileSystemFileHandle]);
    }
  }
}
