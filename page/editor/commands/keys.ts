// Key tables of the editor. The only difference between platforms is the
// shortcut modifier: ⌘ on Apple systems, Ctrl elsewhere. The menu keys
// Ctrl+N and Ctrl+P (Ctrl on every platform) act only while a menu is open,
// so that outside a menu the same keys reach the application's shortcuts.

/** The parts of a keyboard event the editor reads; a KeyboardEvent fits. */
export interface EditorKeyEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  /** Set while an input method composes; such keys belong to the composition. */
  isComposing?: boolean;
  keyCode?: number;
  preventDefault?(): void;
}

export type KeyPlatform = 'apple' | 'other';

/** Apple systems by the platform name or, failing that, the user agent. */
export function detectKeyPlatform(nav: { platform?: string; userAgent?: string } | undefined): KeyPlatform {
  const name = `${nav?.platform ?? ''} ${nav?.userAgent ?? ''}`;
  return /Mac|iPhone|iPad|iPod/i.test(name) ? 'apple' : 'other';
}

/** Whether the platform's shortcut modifier (⌘ or Ctrl) is held. */
export function hasShortcutModifier(e: EditorKeyEvent, platform: KeyPlatform): boolean {
  return platform === 'apple' ? e.metaKey : e.ctrlKey;
}

export type ShortcutAction = 'undo' | 'redo' | 'bold' | 'italic' | 'code' | 'strike' | 'highlight' | 'selectAll';

interface ShortcutRow {
  key: string;
  /** true: Shift required; false: Shift forbidden; undefined: either. */
  shift: boolean | undefined;
  action: ShortcutAction;
}

const SHORTCUTS: readonly ShortcutRow[] = [
  { key: 'z', shift: false, action: 'undo' },
  { key: 'z', shift: true, action: 'redo' },
  { key: 'y', shift: undefined, action: 'redo' },
  { key: 'b', shift: false, action: 'bold' },
  { key: 'i', shift: false, action: 'italic' },
  { key: 'e', shift: false, action: 'code' },
  { key: 'x', shift: true, action: 'strike' },
  { key: 'h', shift: true, action: 'highlight' },
  { key: 'a', shift: false, action: 'selectAll' },
];

/** The editing shortcut of a key with the shortcut modifier held and Alt not held. */
export function shortcutAction(e: EditorKeyEvent, platform: KeyPlatform): ShortcutAction | null {
  if (!hasShortcutModifier(e, platform) || e.altKey) return null;
  const key = e.key.toLowerCase();
  const row = SHORTCUTS.find((r) => r.key === key && (r.shift === undefined || r.shift === e.shiftKey));
  return row ? row.action : null;
}

/** The marker that a formatting shortcut toggles. */
export const SHORTCUT_MARKERS: Readonly<Partial<Record<ShortcutAction, string>>> = {
  bold: '**',
  italic: '*',
  code: '`',
  strike: '~~',
  highlight: '==',
};

export type MenuKeyAction = 'next' | 'previous' | 'choose' | 'close';

/** What a key does to an open menu, or null when the menu does not take it. */
export function menuKeyAction(e: EditorKeyEvent): MenuKeyAction | null {
  const plainCtrl = e.ctrlKey && !e.metaKey && !e.altKey;
  const unmodified = !e.ctrlKey && !e.metaKey && !e.altKey;
  switch (e.key) {
    case 'ArrowDown':
      return unmodified ? 'next' : null;
    case 'ArrowUp':
      return unmodified ? 'previous' : null;
    case 'Enter':
    case 'Tab':
      return unmodified ? 'choose' : null;
    case 'Escape':
      return 'close';
  }
  const letter = e.key.toLowerCase();
  if (plainCtrl && letter === 'n') return 'next';
  if (plainCtrl && letter === 'p') return 'previous';
  return null;
}

export type ArrowKey = 'ArrowLeft' | 'ArrowRight' | 'ArrowUp' | 'ArrowDown';
export type CaretKey = ArrowKey | 'Home' | 'End';

export function isArrowKey(key: string): key is ArrowKey {
  return key === 'ArrowLeft' || key === 'ArrowRight' || key === 'ArrowUp' || key === 'ArrowDown';
}

export type PageKey = 'PageUp' | 'PageDown';

export function isPageKey(key: string): key is PageKey {
  return key === 'PageUp' || key === 'PageDown';
}

export function isCaretKey(key: string): key is CaretKey {
  return isArrowKey(key) || key === 'Home' || key === 'End';
}

/** Keys that belong to an input-method composition and must not act as editing keys. */
export function isCompositionKey(e: EditorKeyEvent): boolean {
  return e.isComposing === true || e.keyCode === 229;
}
