/** What a window shortcut does. */
export type WindowAction = 'closeSettings' | 'closeContents' | 'newNote' | 'quickNotes' | 'quickActions' | 'toggleSettings' | 'toggleNotes' | 'findNotes';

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
  /** ⌘ or Ctrl held (and Alt not); false: any modifiers. */
  mod: boolean;
  /** Shift required (true), refused (false) or either (absent). */
  shift?: boolean;
  /** A held-down key's repeats are ignored. */
  once?: boolean;
  /** While Settings is open: only then, closes it first, works as well, or is ignored. */
  settings: 'only' | 'closes' | 'works' | 'ignored';
  action: WindowAction;
}

/** The window's shortcuts; the first row that fits a key press decides. */
export const WINDOW_KEYS: readonly Binding[] = [
  { key: 'escape', mod: false, settings: 'only', action: 'closeSettings' },
  // Only while the contents popup is open; otherwise Escape stays with the page (vim, menus).
  { key: 'escape', mod: false, settings: 'ignored', action: 'closeContents' },
  { key: 'n', mod: true, shift: false, once: true, settings: 'closes', action: 'newNote' },
  { key: 'n', mod: true, shift: true, once: true, settings: 'closes', action: 'quickActions' },
  { key: 'p', mod: true, shift: false, once: true, settings: 'closes', action: 'quickNotes' },
  { key: 'p', mod: true, shift: true, once: true, settings: 'closes', action: 'quickActions' },
  { key: 'k', mod: true, once: true, settings: 'closes', action: 'quickActions' },
  { key: ',', mod: true, settings: 'works', action: 'toggleSettings' },
  { key: '\\', mod: true, settings: 'ignored', action: 'toggleNotes' },
  { key: 'f', mod: true, shift: true, settings: 'ignored', action: 'findNotes' },
];

/** The shortcut a key press stands for, and whether Settings closes before it runs. */
export function windowKeyAction(e: KeyPress, settingsOpen: boolean): { action: WindowAction; closeSettings: boolean } | null {
  if (e.isComposing) return null;
  const key = e.key.toLowerCase();
  const mod = (e.metaKey || e.ctrlKey) && !e.altKey;
  for (const b of WINDOW_KEYS) {
    if (b.key !== key || (b.mod && !mod)) continue;
    if (b.shift !== undefined && b.shift !== e.shiftKey) continue;
    if (b.once && e.repeat) continue;
    if (b.settings === 'only' && !settingsOpen) continue;
    if (b.settings === 'ignored' && settingsOpen) continue;
    return { action: b.action, closeSettings: b.settings === 'closes' && settingsOpen };
  }
  return null;
}

export interface WindowKeysHost {
  /** An action menu is open and takes the keys. */
  menuOpen(): boolean;
  settingsOpen(): boolean;
  closeSettings(): void;
  /** What each action does here; null where it is not available (the key then stays with the page). */
  actions: Readonly<Record<WindowAction, (() => void) | null>>;
}

/** Handles a window key press: Settings closes first where the table says so, then the action runs. */
export function handleWindowKey(e: KeyboardEvent, host: WindowKeysHost): void {
  if (e.defaultPrevented || host.menuOpen()) return;
  const found = windowKeyAction(e, host.settingsOpen());
  if (!found) return;
  if (found.closeSettings) host.closeSettings();
  const run = host.actions[found.action];
  if (!run) return;
  e.preventDefault();
  run();
}
