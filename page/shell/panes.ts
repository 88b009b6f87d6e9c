import type { SidebarControl } from './layout';
import { readEntry, TAGS_MEMBER } from './settings/settings-history';

export interface PanesHost {
  sidebar: SidebarControl;
  narrow(): boolean;
  focusEditor(): void;
  /** The narrow layout goes back from the editor to the notes list. */
  leavingEditor(): void;
  /** Focuses the active note's row (or the new-note button). */
  focusList(): void;
}

/** The history entry is the narrow layout's editor page. */
export function isEditorEntry(state: unknown): boolean {
  return !!state && (state as Record<string, unknown>).zelvaquipEditor === true;
}

/**
 * The sidebar and the editor column as two panes. On a wide layout the
 * sidebar toggles beside the editor; on the narrow layout the list and the
 * editor are two pages, the editor one a history entry of its own, so the
 * system's back gesture returns to the list.
 */
export class Panes {
  constructor(private readonly host: PanesHost) {}

  /** The narrow layout shows the notes list in front of the editor. */
  listCoversEditor(): boolean {
    return this.host.narrow() && this.host.sidebar.open;
  }

  /** The top bar's toggle and mod+backslash. */
  toggleNotes(): void {
    const sidebar = this.host.sidebar;
    if (!this.host.narrow()) {
      sidebar.toggleWide();
      this.host.focusEditor();
    } else if (sidebar.open) {
      this.revealEditor();
    } else if (isEditorEntry(history.state)) {
      history.back();
    } else {
      sidebar.setOpen(true);
    }
  }

  /** Narrow layout with the notes page shown: push the editor page. */
  revealEditor(): void {
    if (!this.listCoversEditor()) return;
    const state: Record<string, unknown> = { ...(history.state as object | null), zelvaquipEditor: true };
    // The editor page stands over the notes page, never over the tags page.
    delete state[TAGS_MEMBER];
    history.pushState(state, '');
    this.host.sidebar.setOpen(false);
  }

  revealOrFocus(reveal: boolean): void {
    if (reveal) this.revealEditor();
    if (!this.listCoversEditor()) this.host.focusEditor();
  }

  /** Follows the history between the narrow layout's two pages. */
  attach(win: Window): void {
    win.addEventListener('popstate', () => {
      // Settings covers the pages while one of its entries is current; it re-reads the entry itself.
      if (!this.host.narrow() || readEntry(history.state)) return;
      const open = !isEditorEntry(history.state);
      if (open === this.host.sidebar.open) return;
      if (open) this.host.leavingEditor();
      this.host.sidebar.setOpen(open);
      if (open) this.host.focusList();
    });
  }

  /** The layout changed between narrow and wide. */
  layoutChanged(): void {
    this.host.sidebar.setOpen(this.host.sidebar.initialOpen());
  }
}
