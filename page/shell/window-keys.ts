/** What a window shortcut does. */
export type WindowAction =
  | 'tagsBack'
  | 'closeContents'
  | 'settingsBack'
  | 'pageBack'
  | 'historyBack'
  | 'newNote'
  | 'quickNotes'
  | 'quickActions'
  | 'toggleSettings'
  | 'toggleNotes'
  | 'findNotes';

/** A key press as the table reads it (a KeyboardEvent has these members). */
export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat: boolean;
  isComposing: boolean;
}

interface Binding {
  /** Lower-cased key. */
  key: string;
  /** ⌘ or Ctrl held (and Alt not); "alt": Alt alone; false: any modifiers. */
  mod: boolean | 'alt';
  /** Shift required (true), refused (false) or either (absent). */
  shift?: boolean;
  /** A held-down key's repeats are ignored. */
  once?: boolean;
  /** While Settings is open: only then, closes it first, works as well, or is ignored. */
  settings: 'only' | 'closes' | 'works' | 'ignored';
  action: WindowAction;
}

/**
 * The window's shortcuts, in order: the first row that fits a key press and
 * whose action takes it decides (an action may decline, as going back from
 * the tags page does while no tags page is shown).
 */
export const WINDOW_KEYS: readonly Binding[] = [
  { key: 'escape', mod: false, settings: 'works', action: 'tagsBack' },
  { key: 'escape', mod: false, settings: 'ignored', action: 'closeContents' },
  { key: 'escape', mod: false, settings: 'only', action: 'settingsBack' },
  // The narrow layout's editor page goes back to the notes, as the system's back gesture does.
  { key: 'escape', mod: false, settings: 'ignored', action: 'pageBack' },
  { key: 'arrowleft', mod: 'alt', settings: 'works', action: 'historyBack' },
  { key: 'n', mod: true, shift: false, once: true, settings: 'closes', action: 'newNote' },
  { key: 'n', mod: true, shift: true, once: true, settings: 'closes', action: 'quickActions' },
  { key: 'p', mod: true, shift: false, once: true, settings: 'closes', action: 'quickNotes' },
  { key: 'p', mod: true, shift: true, once: true, settings: 'closes', action: 'quickActions' },
  { key: 'k', mod: true, once: true, settings: 'closes', action: 'quickActions' },
  { key: ',', mod: true, settings: 'works', action: 'toggleSettings' },
  { key: '\\', mod: true, settings: 'ignored', action: 'toggleNotes' },
  { key: 'f', mod: true, shift: true, settings: 'ignored', action: 'findNotes' },
];

/** Every shortcut a key press may stand for, in table order, with whether Settings closes before it runs. */
export function windowKeyActions(e: KeyPress, settingsOpen: boolean): { action: WindowAction; closeSettings: boolean }[] {
  if (e.isComposing) return [];
  const key = e.key.toLowerCase();
  const mod = (e.metaKey || e.ctrlKey) && !e.altKey;
  const alt = e.altKey && !e.metaKey && !e.ctrlKey;
  const found: { action: WindowAction; closeSettings: boolean }[] = [];
  for (const b of WINDOW_KEYS) {
    if (b.key !== key || (b.mod === true && !mod) || (b.mod === 'alt' && !alt)) continue;
    if (b.shift !== undefined && b.shift !== e.shiftKey) continue;
    if (b.once && e.repeat) continue;
    if (b.settings === 'only' && !settingsOpen) continue;
    if (b.settings === 'ignored' && settingsOpen) continue;
    found.push({ action: b.action, closeSettings: b.settings === 'closes' && settingsOpen });
  }
  return found;
}

/** The first shortcut a key press stands for. */
export function windowKeyAction(e: KeyPress, settingsOpen: boolean): { action: WindowAction; closeSettings: boolean } | null {
  return windowKeyActions(e, settingsOpen)[0] ?? null;
}

/** An action's run: false when it declines the key (which then goes on to the next row, or stays with the page). */
export type WindowActionRun = () => boolean | void;

export interface WindowKeysHost {
  /** A modal dialog or action menu is open and takes the keys. */
  menuOpen(): boolean;
  settingsOpen(): boolean;
  /** Closes Settings; `then` runs once it is closed. */
  closeSettings(then: () => void): void;
  /** What each action does here; null where it is not available. */
  actions: Readonly<Record<WindowAction, WindowActionRun | null>>;
}

/** Handles a window key press: Settings closes first where the table says so, then the action runs. */
export function handleWindowKey(e: KeyboardEvent, host: WindowKeysHost): void {
  if (e.defaultPrevented || host.menuOpen()) return;
  for (const found of windowKeyActions(e, host.settingsOpen())) {
    const run = host.actions[found.action];
    if (!run) continue;
    if (found.closeSettings) {
      e.preventDefault();
      host.closeSettings(() => void run());
      return;
    }
    if (run() === false) continue;
    e.preventDefault();
    return;
  }
}
