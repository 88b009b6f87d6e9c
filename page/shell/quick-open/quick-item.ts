/** One line of the quick dialog: a note to open, a note to create, or a command. */
export interface QuickItem {
  /** A name from the icon table ("note", "pin", "compose", "trash", "panel", …). */
  icon: string;
  title: string;
  /** A second line. */
  snippet?: string;
  /** Marks the open note. */
  current?: boolean;
  /** Right-hand text: a note's age, a command's shortcut. */
  meta?: string;
  /** More words an action is found by (actions only). */
  keywords?: string;
  /** What choosing the item does; runs after the dialog closed. */
  run: () => void;
}

export type QuickMode = 'notes' | 'actions';

/** Whether an action matches a lower-cased query: every word occurs in its title or keywords. */
export function actionMatches(item: QuickItem, lowerQuery: string): boolean {
  const haystack = `${item.title.toLowerCase()} ${(item.keywords ?? '').toLowerCase()}`;
  return lowerQuery
    .split(/\s+/)
    .filter(Boolean)
    .every((word) => haystack.includes(word));
}
