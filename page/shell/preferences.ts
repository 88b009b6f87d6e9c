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

/** The font keys, in the order the font lists show them, with their labels. */
export const FONTS = [
  { key: 'lexend', label: 'Lexend' },
  { key: 'nunito', label: 'Nunito Sans' },
  { key: 'inter', label: 'Inter' },
  { key: 'public-sans', label: 'Public Sans' },
  { key: 'mono', label: 'JetBrains Mono' },
  { key: 'quattro', label: 'iA Writer Quattro' },
  { key: 'newsreader', label: 'Newsreader (Serif)' },
  { key: 'literata', label: 'Literata (Serif)' },
] as const;

export const THEMES = ['light', 'honey', 'grove', 'dark', 'dusk'] as const;

/** The Markdown view modes; a mode added here is accepted when read. */
export const VIEW_MODES = ['hybrid', 'source', 'split'] as const;
export type ViewMode = (typeof VIEW_MODES)[number];

const FONT_KEYS: readonly string[] = FONTS.map((f) => f.key);

/** What each preference may hold; anything else reads as unset. */
const VALUES: Record<PreferenceName, readonly string[]> = {
  font: FONT_KEYS,
  uiFont: FONT_KEYS,
  theme: THEMES,
  sidebarStyle: ['compact', 'preview'],
  viewMode: VIEW_MODES,
  tags: ['0', '1'],
  vim: ['0', '1'],
};

/**
 * A preference's stored value when it is one the page knows, else null. A
 * value from another version of the page, or typed into storage by hand,
 * must not reach a data attribute or a mode switch.
 */
export function preferenceValue(prefs: Preferences, name: PreferenceName): string | null {
  let value = prefs.get(name);
  // The font once offered under this key was replaced by Lexend.
  if ((name === 'font' || name === 'uiFont') && value === 'jakarta') value = 'lexend';
  return value != null && VALUES[name].includes(value) ? value : null;
}

/** The theme to show: the stored one, else dark when the system prefers it. */
export function themeOf(prefs: Preferences, prefersDark: boolean): string {
  return preferenceValue(prefs, 'theme') ?? (prefersDark ? 'dark' : 'light');
}

export function fontOf(prefs: Preferences): string {
  return preferenceValue(prefs, 'font') ?? 'lexend';
}

export function uiFontOf(prefs: Preferences): string {
  return preferenceValue(prefs, 'uiFont') ?? 'lexend';
}

export function viewModeOf(prefs: Preferences): ViewMode {
  return (preferenceValue(prefs, 'viewMode') as ViewMode | null) ?? 'hybrid';
}

/** Tags are on unless turned off. */
export function tagsOn(prefs: Preferences): boolean {
  return preferenceValue(prefs, 'tags') !== '0';
}

/**
 * Vim keys are opt-in: in normal mode letters are commands, so a new user
 * whose first typing must simply type starts with them off. Once turned on
 * in Settings they stay on, whatever the pointer.
 */
export function vimOn(prefs: Preferences): boolean {
  return preferenceValue(prefs, 'vim') === '1';
}

/** Every mode but the hybrid one edits the raw Markdown. */
export function editsSource(prefs: Preferences): boolean {
  return viewModeOf(prefs) !== 'hybrid';
}

/** Whether the user picked a list style; without one it follows the layout. */
export function listStyleChosen(prefs: Preferences): boolean {
  return preferenceValue(prefs, 'sidebarStyle') != null;
}

/** Rows show a preview line: as chosen, else on the narrow layout. */
export function listStylePreview(prefs: Preferences, narrow: boolean): boolean {
  return listStyleChosen(prefs) ? preferenceValue(prefs, 'sidebarStyle') === 'preview' : narrow;
}

/** Puts theme and fonts on the document; `themeApplied` runs right after the theme (the Android host colours its bars). */
export function applyToDocument(doc: HTMLElement, prefs: Preferences, prefersDark: boolean, themeApplied?: () => void): void {
  doc.dataset.theme = themeOf(prefs, prefersDark);
  themeApplied?.();
  doc.dataset.font = fontOf(prefs);
  doc.dataset.uiFont = uiFontOf(prefs);
}
