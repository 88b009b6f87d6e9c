import type { NoteStore, NoteSummary } from '../store/note-store';
import { findFolded, fold, snippetAt, type Folded, type Span } from './search';

/**
 * One listed note, as the store's `listNotes` gives it; with the preview and
 * tags when the store listed its summaries (`listNoteSummaries`), which the
 * list shows until the note's text is cached.
 */
export type ListEntry = NoteSummary & { preview?: string; tags?: string[] };

/** What the shell remembers of a listed note's text, for search, tags and previews. */
export interface CacheEntry {
  rev: number;
  updatedAt: number;
  content: string;
  preview: string;
  tags: string[];
  /** Lower-cased text: made as the session caches the note, else on the first search that needs it. */
  folded?: Folded;
}

export interface ListQuery {
  /** Search text, trimmed and lower-cased. */
  query: string;
  tagFilter: string | null;
  tagsOn: boolean;
  isPinned: (id: string) => boolean;
  /** "preview" shows a second line on every row. */
  previewStyle: boolean;
}

export interface RowItem {
  kind: 'row';
  key: string;
  id: string;
  title: string;
  /** Second line, or null for none. */
  line: string | null;
}
export interface HeadingItem {
  kind: 'heading';
  key: string;
  text: string;
}
export interface EmptyItem {
  kind: 'empty';
  key: string;
  text: string;
}
export type ListItem = RowItem | HeadingItem | EmptyItem;

export interface ListView {
  items: ListItem[];
  /** Tag to number of listed notes carrying it; empty when tags are off. */
  tagCounts: Map<string, number>;
  /** The filter after dropping a tag that no longer occurs. */
  tagFilter: string | null;
  /** How many notes are shown. */
  count: number;
}

/**
 * What a row shows of a note besides its title: the cached text's, unless
 * the listing carries a newer summary.
 */
function shown(e: ListEntry, c: CacheEntry | undefined): { preview: string; tags: string[] } | null {
  if (c && (e.preview === undefined || (c.rev === e.rev && c.updatedAt === e.updatedAt))) return c;
  if (e.preview !== undefined) return { preview: e.preview, tags: e.tags ?? [] };
  return c ?? null;
}

/** Lower-cased text of a cached note, made once per cache entry. */
export function foldedContent(entry: CacheEntry): Folded {
  if (!entry.folded) entry.folded = fold(entry.content);
  return entry.folded;
}

/**
 * Decides which notes the list shows, in which sections and with which second
 * line. Pure: the DOM side only reconciles the items it returns.
 */
export function buildListView(list: readonly ListEntry[], cache: ReadonlyMap<string, CacheEntry>, q: ListQuery): ListView {
  const tagCounts = new Map<string, number>();
  if (q.tagsOn) {
    for (const e of list) {
      const c = shown(e, cache.get(e.id));
      if (!c) continue;
      for (const t of c.tags) tagCounts.set(t, (tagCounts.get(t) ?? 0) + 1);
    }
  }
  const tagFilter = q.tagsOn && q.tagFilter != null && tagCounts.has(q.tagFilter) ? q.tagFilter : null;
  const query = q.query;
  const tagQuery = query.startsWith('#') ? query.slice(1) : query;

  const rows: RowItem[] = [];
  for (const e of list) {
    const c = cache.get(e.id);
    const s = shown(e, c);
    let match: Span | null = null;
    if (query) {
      let pass = e.title.toLowerCase().includes(query) || e.id === query;
      if (!pass && c) {
        match = findFolded(foldedContent(c), query);
        pass = match != null;
      }
      if (!pass && s && tagQuery) pass = s.tags.some((t) => t.includes(tagQuery));
      if (!pass) continue;
    }
    if (tagFilter != null && !(s && s.tags.includes(tagFilter))) continue;
    const title = e.title || 'Untitled';
    if (match && c) rows.push(snippetRow(e.id, title, c.content, match));
    else rows.push({ kind: 'row', key: e.id, id: e.id, title, line: q.previewStyle ? (s?.preview ?? '') : null });
  }

  const items: ListItem[] = [];
  if (rows.length === 0) {
    items.push({ kind: 'empty', key: ':empty', text: query ? 'No matching notes' : 'No notes yet' });
  } else if (query || tagFilter != null) {
    items.push({ kind: 'heading', key: ':results', text: rows.length === 1 ? '1 note' : `${rows.length} notes` });
    items.push(...rows);
  } else {
    const pinned = rows.filter((r) => q.isPinned(r.id));
    const rest = pinned.length ? rows.filter((r) => !q.isPinned(r.id)) : rows;
    if (pinned.length) items.push({ kind: 'heading', key: ':pinned', text: 'Pinned' }, ...pinned);
    if (rest.length) {
      if (list.length > 1) items.push({ kind: 'heading', key: ':recent', text: 'Recent' });
      items.push(...rest);
    }
  }
  return { items, tagCounts, tagFilter, count: rows.length };
}

// The snippet is cut only when the row is drawn: a query that matches
// thousands of notes draws a window of them.
function snippetRow(id: string, title: string, content: string, match: Span): RowItem {
  let line: string | null = null;
  return {
    kind: 'row',
    key: id,
    id,
    title,
    get line() {
      line ??= snippetAt(content, match);
      return line;
    },
  };
}

/** Puts an entry in the list (replacing one with its id), newest first. */
export function upsertEntry(list: ListEntry[], entry: ListEntry): ListEntry[] {
  const at = list.findIndex((e) => e.id === entry.id);
  const next = list.slice();
  if (at >= 0) next.splice(at, 1);
  // The list is kept sorted, so the entry's place is found by one scan
  // instead of sorting ten thousand entries on every save.
  let i = 0;
  while (i < next.length && next[i].updatedAt > entry.updatedAt) i++;
  next.splice(i, 0, entry);
  return next;
}

/** The list's own copy of a store's summary (or of a whole note). */
export function toListEntry(n: ListEntry): ListEntry {
  const entry: ListEntry = { id: n.id, title: n.title, rev: n.rev, updatedAt: n.updatedAt };
  if (n.preview !== undefined) {
    entry.preview = n.preview;
    entry.tags = n.tags ?? [];
  }
  return entry;
}

/**
 * A listing that was in flight while this page saved or deleted notes: the
 * entries written meanwhile (new entry objects in `now`) and the removals
 * (ids of `before` missing from `now`) are newer than the listing.
 */
export function keepChangesSince(listed: ListEntry[], before: ReadonlySet<ListEntry>, now: readonly ListEntry[]): ListEntry[] {
  const nowIds = new Set(now.map((e) => e.id));
  const removed = new Set([...before].filter((e) => !nowIds.has(e.id)).map((e) => e.id));
  let next = removed.size ? listed.filter((e) => !removed.has(e.id)) : listed;
  // Overlapping listings make every entry new; a map keeps that linear in a large vault.
  const listedById = new Map(next.map((e) => [e.id, e]));
  for (const e of now) {
    if (before.has(e)) continue;
    const found = listedById.get(e.id);
    if (!found || found.rev < e.rev) next = upsertEntry(next, e);
  }
  return next;
}

/** The store's notes for the list: with previews and tags where the store keeps summaries. */
export function listStore(store: Pick<NoteStore, 'listNotes' | 'listNoteSummaries'>): Promise<ListEntry[]> {
  return store.listNoteSummaries ? store.listNoteSummaries() : store.listNotes();
}
