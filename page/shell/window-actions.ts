// What the window's shortcuts do on this page, and the listener that runs
// them. Which key stands for which action, and in what order they are
// tried, is window-keys.ts; this file only says what each action does with
// the page's owners, read at the moment a key is pressed.
import type { Navigation } from './navigation';
import type { NoteTools } from './note-tools';
import type { Panes } from './panes';
import type { SidebarControl } from './layout';
import type { SettingsPanel } from './settings-panel';
import { handleWindowKey, type WindowAction, type WindowActionRun, type WindowKeysHost } from './window-keys';

/** The owners the shortcuts act on. */
export interface WindowActionsHost {
  nav: Pick<Navigation, 'pages' | 'editorPageBack' | 'historyBack'>;
  settings: Pick<SettingsPanel, 'isOpen' | 'open' | 'close' | 'goBack'>;
  /** Preview, quick dialog and contents; null until the editor is built. */
  tools(): NoteTools | null;
  panes: Pick<Panes, 'toggleNotes'>;
  sidebar: Pick<SidebarControl, 'open' | 'setOpen'>;
  /** The notes list's search field. */
  search: HTMLInputElement;
  /** A modal dialog or action menu is open and takes the keys. */
  menuOpen(): boolean;
  /** A new empty note, shown. */
  newNote(): void;
}

/** Each shortcut's action on this page; null where it is not available now. */
export function windowActions(host: WindowActionsHost): Record<WindowAction, WindowActionRun | null> {
  const { nav, settings, panes, sidebar, search } = host;
  return {
    tagsBack: () => nav.pages.tagsBack(),
    // Read at each key press: a key without an action stays with the page.
    get closeContents() {
      const contents = host.tools()?.contents;
      return contents?.isPopup() ? () => contents.hide() : null;
    },
    settingsBack: () => settings.goBack(),
    pageBack: () => nav.editorPageBack(),
    historyBack: () => nav.historyBack(),
    newNote: () => {
      host.tools()?.quick.close();
      host.newNote();
    },
    quickNotes: () => host.tools()?.toggleQuick('notes'),
    quickActions: () => host.tools()?.toggleQuick('actions'),
    toggleSettings: () => (settings.isOpen ? settings.close() : settings.open()),
    toggleNotes: () => panes.toggleNotes(),
    findNotes: () => {
      if (!sidebar.open) sidebar.setOpen(true);
      search.focus();
      search.select();
    },
  };
}

/** Runs the shortcuts on the window's key presses. */
export function listenForWindowKeys(target: Pick<Window, 'addEventListener'>, host: WindowActionsHost): void {
  const { settings } = host;
  const keys: WindowKeysHost = {
    menuOpen: () => host.menuOpen(),
    settingsOpen: () => settings.isOpen,
    closeSettings: (then) => settings.close(then),
    actions: windowActions(host),
  };
  target.addEventListener('keydown', (e) => handleWindowKey(e, keys));
}
