import type { CacheEntry, ListEntry } from '../list-model';
import { NoteMatcher } from './note-matcher';
import { noteAge } from './note-age';
import type { QuickItem } from './quick-item';

/** How many notes the switcher shows at most. */
export const SHOWN_NOTES = 12;

export interface NotesSource {
  /** The listed notes, newest first. */
  list: readonly ListEntry[];
  cache: ReadonlyMap<string, CacheEntry>;
  activeId: string;
  /** Pins do not apply (a folder of files). */
  folderMode: boolean;
  isPinned(id: string): boolean;
  now(): number;
  open(id: string): void;
  create(title: string): void;
}

/**
 * The quick switcher's notes for a query: every note when it is empty, else
 * the notes whose title or text contains it (or whose id it is); the first
 * twelve as items, then an item that creates a note of that title unless a
 * note has it already. `total` counts every matching note. A `matcher` kept
 * between calls answers a query typed key by key without searching every
 * note again.
 */
export function noteItems(query: string, source: NotesSource, matcher = new NoteMatcher()): { items: QuickItem[]; total: number } {
  const typed = query.trim();
  const lower = typed.toLowerCase();
  const items: QuickItem[] = [];
  let total = 0;
  let titleTaken = false;
  const now = source.now();
  const matched = lower === '' ? null : matcher.match(lower, source.list, source.cache);
  for (let i = 0; i < source.list.length; i++) {
    const entry = source.list[i];
    if (matched) {
      if (matched[i] === 0) continue;
      if (matcher.titleAt(i) === lower) titleTaken = true;
    }
    total++;
    if (items.length >= SHOWN_NOTES) continue;
    const id = entry.id;
    items.push({
      icon: !source.folderMode && source.isPinned(id) ? 'pin' : 'note',
      title: entry.title || 'Untitled',
      snippet: source.cache.get(id)?.preview ?? '',
      current: id === source.activeId,
      meta: noteAge(entry.updatedAt, now),
      run: () => source.open(id),
    });
  }
  if (lower !== '' && !titleTaken) {
    items.push({ icon: 'compose', title: `Create “${typed}”`, snippet: 'New note', run: () => source.create(typed) });
  }
  return { items, total };
}
