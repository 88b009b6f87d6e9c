// "Open folder…" in Settings → Storage, in a plain browser that can pick
// folders: the one-way switch from the page's store to a folder of Markdown
// files on this device. Folder mode ends only with a reload.
//
// Invariants: one switch runs at a time; nothing of the page changes until
// the folder was listed and its first note read (a folder that cannot be
// read leaves the page as it was); the host replaces the store only when the
// editor holds nothing unsaved.
import type { AssetStorage } from '../store/asset-storage';
import type { Note, NoteStore } from '../store/note-store';
import { h, setText } from './dom';

export const OPEN_FOLDER_HINT = 'Open a folder of Markdown notes from this device';
export const OPEN_FOLDER_WARNING = 'Could not open folder. Check permissions.';

/** A folder's note store: a note store that knows its folder's name. */
export type FolderNotes = NoteStore & { readonly folderName: string };

/** The folder's stores, as the switch opens them. */
export interface FolderStores {
  notes: FolderNotes;
  assets: AssetStorage;
}

/** What the switch needs of the page; each is a seam for tests. */
export interface FolderSwitchHost {
  /** The browser's folder picker; null when nothing was chosen or access was refused. */
  pickFolder(): Promise<FileSystemDirectoryHandle | null>;
  openStores(folder: FileSystemDirectoryHandle): FolderStores;
  /** Saves the active note; false when it cannot be saved. */
  save(): Promise<boolean>;
  /** The editor holds text not yet saved. */
  dirty(): boolean;
  /**
   * Makes the folder the page's store: its notes become the list and
   * `first` is shown (null: the folder is empty).
   */
  enter(stores: FolderStores, first: Note | null): Promise<void>;
  warn(message: string): void;
}

export class FolderSwitch {
  /** The open folder's name; null before the first switch. */
  folderName: string | null = null;
  private busy = false;
  private view: { button: HTMLButtonElement; hint: HTMLElement } | null = null;

  constructor(private readonly host: FolderSwitchHost) {}

  /** The option in the Storage pane. */
  build(el: HTMLElement): void {
    const hint = h('p', { class: 'zelvaquip-hint zelvaquip-folder-hint' });
    const button = h('button', { type: 'button', class: 'zelvaquip-button zelvaquip-folder-open', onclick: () => void this.open() });
    el.append(h('h3', null, 'Storage'), h('div', { class: 'zelvaquip-option zelvaquip-folder' }, h('div', { class: 'zelvaquip-option-label' }, 'Local folder'), hint, h('div', { class: 'zelvaquip-option-buttons' }, button)));
    this.view = { button, hint };
    this.render();
  }

  leave(): void {
    this.view = null;
  }

  /** Asks for a folder and switches to it; true when the page now shows it. */
  async open(): Promise<boolean> {
    if (this.busy) return false;
    this.busy = true;
    this.render();
    try {
      const folder = await this.host.pickFolder();
      if (!folder || !(await this.host.save())) return false;
      const stores = this.host.openStores(folder);
      const listed = await stores.notes.listNotes();
      const first = listed.length > 0 ? await stores.notes.readNote(listed[0].id) : null;
      if (this.host.dirty() || (listed.length > 0 && !first)) return false;
      await this.host.enter(stores, first);
      this.folderName = stores.notes.folderName;
      return true;
    } catch {
      this.host.warn(OPEN_FOLDER_WARNING);
      return false;
    } finally {
      this.busy = false;
      this.render();
    }
  }

  private render(): void {
    const view = this.view;
    if (!view) return;
    const name = this.folderName;
    setText(view.button, name === null ? 'Open folder…' : 'Switch folder…');
    setText(view.hint, name === null ? OPEN_FOLDER_HINT : name);
    if (name === null) view.button.removeAttribute('title');
    else view.button.title = name;
    view.button.disabled = this.busy;
  }
}
