// The page's side of the switch to a folder of Markdown files: the option in
// Settings → Storage (folder-switch.ts runs the switch itself) and what
// entering the folder does to the page. Folder mode ends only with a reload.
//
// Invariant: entering stops syncing and closes the page's session before a
// fresh one (empty history, cache and view memory, no unsaved new note)
// opens over the folder; the editor gets the folder's first note only once
// that session has listed the folder.
import type { AssetStorage } from '../store/asset-storage';
import { FolderAssetStore } from '../store/folder-asset-store';
import { FolderNoteStore } from '../store/folder-note-store';
import type { Note } from '../store/note-store';
import { FolderSwitch, type FolderStores } from './folder-switch';
import type { ListController } from './list-controller';
import type { NoteSession } from './note-session';
import type { SettingsPanel } from './settings-panel';
import { WELCOME_NOTE } from './welcome-note';

/** What entering a folder changes of the page. */
export interface FolderModeHost {
  /** The browser's folder picker; null when nothing was chosen or access was refused. */
  pickFolder(): Promise<FileSystemDirectoryHandle | null>;
  settings: Pick<SettingsPanel, 'register' | 'close'>;
  /** Saves the active note; false when it cannot be saved. */
  save(): Promise<boolean>;
  /** The editor holds text not yet saved. */
  dirty(): boolean;
  warn(message: string): void;
  /** Stops syncing and shows that the notes stay on this device. */
  leaveSync(): void;
  setAssetStore(assets: AssetStorage): void;
  /** Closes the page's session and opens a fresh one over `notes`, in folder mode. */
  replaceSession(notes: FolderStores['notes']): NoteSession;
  listing: Pick<ListController, 'clearSearchAndFilter' | 'render'>;
  trashChanged(): void;
  /** Where the page names its notes' home. */
  vaultName: HTMLElement;
  /** Shows `text` in the editor as the active note. */
  load(text: string): void;
  refreshCache(): void;
}

/** Offers "Open folder…" in Settings → Storage. */
export function offerFolderMode(host: FolderModeHost): void {
  const folders = new FolderSwitch({
    pickFolder: host.pickFolder,
    openStores: (dir) => ({ notes: new FolderNoteStore(dir), assets: new FolderAssetStore(dir) }),
    save: () => host.save(),
    dirty: () => host.dirty(),
    enter: (stores, first) => enterFolder(host, stores, first),
    warn: (m) => host.warn(m),
  });
  host.settings.register({ id: 'storage', label: 'Storage', build: (el) => folders.build(el), leave: () => folders.leave() });
}

async function enterFolder(host: FolderModeHost, stores: FolderStores, first: Note | null): Promise<void> {
  host.leaveSync();
  host.setAssetStore(stores.assets);
  host.settings.close();
  const session = host.replaceSession(stores.notes);
  host.listing.clearSearchAndFilter();
  host.trashChanged();
  host.vaultName.textContent = stores.notes.folderName;
  const text = await session.load(first?.id ?? '', false, WELCOME_NOTE);
  host.load(text);
  host.listing.render();
  host.refreshCache();
}
