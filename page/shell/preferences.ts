import { LOCAL_PREFERENCE_KEYS, safeGet, safeSet } from './storage-keys';

export type PreferenceName = keyof typeof LOCAL_PREFERENCE_KEYS;

/**
 * The preferences as the shell reads and changes them. The local vault keeps
 * one key per preference; an account's preferences, which follow the account
 * through the sync server, offer the same two calls.
 */
export interface Preferences {
  /** The stored value, or null when none is stored. */
  get(name: PreferenceName): string | null;
  set(name: PreferenceName, value: string): void;
}

/** The local vault's preferences, each under its own localStorage key. */
export class LocalPreferences implements Preferences {
  constructor(private readonly storage: Storage) {}

  get(name: PreferenceName): string | null {
    return safeGet(this.storage, LOCAL_PREFERENCE_KEYS[name]);
  }

  set(name: PreferenceName, value: string): void {
    safeSet(this.storage, LOCAL_PREFERENCE_KEYS[name], value);
  }
}

/** The theme to show: the stored one, else dark when the system prefers it. */
export function themeOf(prefs: Preferences, prefersDark: boolean): string {
  return prefs.get('theme') ?? (prefersDark ? 'dark' : 'light');
}

export function fontOf(prefs: Preferences): string {
  return prefs.get('font') ?? 'lexend';
}

export function uiFontOf(prefs: Preferences): string {
  return prefs.get('uiFont') ?? 'lexend';
}

/** Tags are on unless turned off. */
export function tagsOn(prefs: Preferences): boolean {
  return prefs.get('tags') !== '0';
}

/**
 * Vim keys are opt-in: in normal mode letters are commands, so a new user
 * whose first typing must simply type starts with them off. Once turned on
 * in Settings they stay on, whatever the pointer.
 */
export function vimOn(prefs: Preferences): boolean {
  return prefs.get('vim') === '1';
}

/** Source and split view both edit the raw Markdown. */
export function editsSource(prefs: Preferences): boolean {
  const mode = prefs.get('viewMode');
  return mode === 'source' || mode === 'split';
}

/** Whether the user picked a list style; without one it follows the layout. */
export function listStyleChosen(prefs: Preferences): boolean {
  return !!prefs.get('sidebarStyle');
}

/** Rows show a preview line: as chosen, else on the narrow layout. */
export function listStylePreview(prefs: Preferences, narrow: boolean): boolean {
  return listStyleChosen(prefs) ? prefs.get('sidebarStyle') === 'preview' : narrow;
}

/** Puts theme and fonts on the document; `themeApplied` runs right after the theme (the Android host colours its bars). */
export function applyToDocument(doc: HTMLElement, prefs: Preferences, prefersDark: boolean, themeApplied?: () => void): void {
  doc.dataset.theme = themeOf(prefs, prefersDark);
  themeApplied?.();
  doc.dataset.font = fontOf(prefs);
  doc.dataset.uiFont = uiFontOf(prefs);
}
