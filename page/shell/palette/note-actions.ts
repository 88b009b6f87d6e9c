import type { QuickItem } from '../quick-open/quick-item';
import { VIEW_MODE_LABELS, VIEW_MODES, type ViewMode } from '../view-mode';

/** What the shell's own palette actions read and do. */
export interface NoteActionsHost {
  /** "⌘" or "Ctrl+". */
  modPrefix: string;
  contentsShown(): boolean;
  toggleContents(): void;
  copyNote(): void;
  newNote(): void;
  searchNotes(): void;
  viewMode(): ViewMode;
  setViewMode(mode: ViewMode): void;
  /** The open note is stored (not a fresh unsaved one). */
  noteListed(): boolean;
  /** Pins do not apply (a folder of files). */
  folderMode: boolean;
  pinned(): boolean;
  togglePin(): void;
  deleteNote(): void;
}

/** The shell's actions on the open note, in the palette's order. */
export function noteActions(host: NoteActionsHost): QuickItem[] {
  const items: QuickItem[] = [
    {
      icon: 'toc',
      title: `${host.contentsShown() ? 'Hide' : 'Show'} table of contents`,
      keywords: 'toc headings outline',
      run: () => host.toggleContents(),
    },
    { icon: 'copy', title: 'Copy note as Markdown', run: () => host.copyNote() },
    { icon: 'plus', title: 'New note', meta: `${host.modPrefix}N`, run: () => host.newNote() },
    { icon: 'search', title: 'Search notes', meta: `${host.modPrefix}P`, run: () => host.searchNotes() },
  ];
  const current = host.viewMode();
  for (const mode of VIEW_MODES) {
    if (mode === current) continue;
    items.push({
      icon: mode === 'split' ? 'panel' : 'note',
      title: `Switch to ${VIEW_MODE_LABELS[mode]} view`,
      keywords: mode === 'split' ? 'markdown mode toggle live preview' : 'markdown mode toggle',
      run: () => host.setViewMode(mode),
    });
  }
  if (host.noteListed()) {
    if (!host.folderMode) items.push({ icon: 'pin', title: host.pinned() ? 'Unpin note' : 'Pin note', run: () => host.togglePin() });
    items.push({ icon: 'trash', title: 'Delete current note', keywords: 'move to trash', run: () => host.deleteNote() });
  }
  return items;
}
