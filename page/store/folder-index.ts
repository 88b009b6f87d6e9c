// The folder's index, ".zelva/index.json": relative path of each Markdown
// file to its note identifier. The desktop mirror reads and writes the same
// file, so a folder keeps its identifiers wherever it is opened.
//
// Invariants: `ids` and `paths` are exact inverses; `dirty` is set whenever
// they differ from the file; a load that fails leaves both maps and `loaded`
// as they were, so the next operation reads the file again.
import { isNotFound, readFileText, resolveFileHandle, writeFileData } from './folder-files';
import { isNoteId } from './note-id';

export const INDEX_FOLDER = '.zelva';
export const INDEX_PATH = `${INDEX_FOLDER}/index.json`;

const MARKDOWN = /\.md$/i;

/** True when `path` may name a note file in the index. */
export function isIndexablePath(path: string): boolean {
  if (!MARKDOWN.test(path)) return false;
  return path.split('/').every((element) => element !== '' && !element.startsWith('.') && !element.includes('\\'));
}

/** The maps of an index file's text; throws on anything but a valid index. */
export function parseFolderIndex(text: string): Map<string, string> {
  const value: unknown = JSON.parse(text);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new Error('Invalid .zelva index');
  const ids = new Map<string, string>();
  const used = new Set<string>();
  for (const [path, id] of Object.entries(value)) {
    if (typeof id !== 'string' || !isNoteId(id) || used.has(id) || !isIndexablePath(path)) {
      throw new Error('Invalid .zelva mapping');
    }
    used.add(id);
    ids.set(path, id);
  }
  return ids;
}

/** The index file's text: members in the order entered, two-space indent, one line feed. */
export function formatFolderIndex(ids: Map<string, string>): string {
  return `${JSON.stringify(Object.fromEntries(ids), null, 2)}\n`;
}

/** The index of one folder as held in memory. */
export class FolderIndex {
  /** Relative path → note id. */
  readonly ids = new Map<string, string>();
  /** Note id → relative path. */
  readonly paths = new Map<string, string>();
  private loaded = false;
  private dirty = false;

  constructor(private readonly root: FileSystemDirectoryHandle) {}

  /** Reads the file until that has succeeded once; a missing file counts as an empty index. */
  async load(): Promise<void> {
    if (this.loaded) return;
    let text: string | null;
    try {
      text = (await readFileText(await resolveFileHandle(this.root, INDEX_PATH, false))).text;
    } catch (error) {
      if (!isNotFound(error)) throw error;
      text = null;
    }
    const ids = text === null ? new Map<string, string>() : parseFolderIndex(text);
    this.ids.clear();
    this.paths.clear();
    for (const [path, id] of ids) {
      this.ids.set(path, id);
      this.paths.set(id, path);
    }
    this.loaded = true;
  }

  /** Writes the file when the maps changed since it was read or written. */
  async save(): Promise<void> {
    if (!this.dirty) return;
    await writeFileData(await resolveFileHandle(this.root, INDEX_PATH, true), formatFolderIndex(this.ids));
    this.dirty = false;
  }

  /** Ties a path and an id that have no binding yet. */
  bind(path: string, id: string): void {
    this.ids.set(path, id);
    this.paths.set(id, path);
    this.dirty = true;
  }

  /** Unties a note from its file. */
  forget(id: string): void {
    const path = this.paths.get(id);
    if (path === undefined) return;
    this.paths.delete(id);
    this.ids.delete(path);
    this.dirty = true;
  }
}
