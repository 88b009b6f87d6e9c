/** The categories of Settings, in display order: key, title and icon name. */
export const CATEGORIES = [
  { key: 'appearance', title: 'Appearance', icon: 'appearance' },
  { key: 'editor', title: 'Editor', icon: 'compose' },
  { key: 'agents', title: 'Agents', icon: 'agent' },
  { key: 'account', title: 'Account & sync', icon: 'account' },
  { key: 'storage', title: 'Storage', icon: 'folder' },
  { key: 'recovery', title: 'Trash & history', icon: 'trash' },
  { key: 'updates', title: 'Updates', icon: 'updates' },
] as const;

export type CategoryKey = (typeof CATEGORIES)[number]['key'];

/** The category list of the narrow layout, as a history key. */
export const INDEX = 'index';

/**
 * A pane that another part of the page puts into Settings. Its category
 * button shows once it is registered (and while nothing hides it).
 */
export interface SettingsCategory {
  /** A key of CATEGORIES. */
  id: string;
  /** Ignored for the known categories, whose titles are fixed. */
  label?: string;
  /** Fills the pane each time the category is opened. */
  build(pane: HTMLElement): void;
  /** Called when the pane is left; the pane is emptied afterwards. */
  leave?(): void;
  /** True while the pane is a sign-in page: no navigation, no heading, and "Back" instead of "Settings". */
  signInPage?(): boolean;
}
