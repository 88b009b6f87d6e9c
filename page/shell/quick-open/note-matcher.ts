import { foldedContent, type CacheEntry, type ListEntry } from '../list-model';

/**
 * Which notes contain a query, answered one keystroke at a time over
 * thousands of notes. A query that contains the previous one can only match
 * notes that matched it, or notes whose cached text changed since: the others
 * are not searched again. Invariant: `matched` and `seen` hold, for each
 * index of `list`, the answer for `query` and the cache entry it was found
 * with; they describe `list` only while it is the same array (the shell
 * replaces its list on every change instead of editing it).
 */
export class NoteMatcher {
  private list: readonly ListEntry[] | null = null;
  private query = '';
  private matched = new Uint8Array(0);
  private seen: Array<CacheEntry | undefined> = [];
  /** Lower-cased titles: lower-casing ten thousand of them on every key made garbage for the collector. */
  private readonly titles = new WeakMap<ListEntry, string>();

  /** The lower-cased title of `entry`. */
  title(entry: ListEntry): string {
    let lower = this.titles.get(entry);
    if (lower === undefined) {
      lower = entry.title.toLowerCase();
      this.titles.set(entry, lower);
    }
    return lower;
  }

  /**
   * For each entry of `list`, in order, whether its title or cached text
   * contains `lower` (a non-empty lower-cased query) or its id is `lower`.
   * The answer is reused by the next call.
   */
  match(lower: string, list: readonly ListEntry[], cache: ReadonlyMap<string, CacheEntry>): Uint8Array {
    const narrowing = list === this.list && this.query !== '' && lower.includes(this.query);
    const matched = narrowing ? this.matched : new Uint8Array(list.length);
    const seen = narrowing ? this.seen : new Array<CacheEntry | undefined>(list.length);
    for (let i = 0; i < list.length; i++) {
      const entry = list[i];
      const cached = cache.get(entry.id);
      // Not containing the shorter query, unchanged text cannot contain this one; an id is matched whole.
      if (narrowing && matched[i] === 0 && seen[i] === cached && entry.id !== lower) continue;
      seen[i] = cached;
      matched[i] = this.title(entry).includes(lower) || entry.id === lower || (cached !== undefined && foldedContent(cached).lower.includes(lower)) ? 1 : 0;
    }
    this.list = list;
    this.query = lower;
    this.matched = matched;
    this.seen = seen;
    return matched;
  }
}
