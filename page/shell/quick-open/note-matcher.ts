import { foldedContent, type CacheEntry, type ListEntry } from '../list-model';

/**
 * Which notes contain a query, answered one keystroke at a time over
 * thousands of notes. A query that contains the previous one can only match
 * notes that matched it, or notes whose cached text changed since: the others
 * are not searched again. Invariant: `matched`, `seen` and `titles` hold, for
 * each index of `list`, the answer for `query`, the cache entry it was found
 * with and the lower-cased title; they describe `list` only while it is the
 * same array (the shell replaces its list on every change instead of editing
 * it).
 */
export class NoteMatcher {
  private list: readonly ListEntry[] | null = null;
  private query = '';
  private matched = new Uint8Array(0);
  private seen: Array<CacheEntry | undefined> = [];
  /** The lower-cased title of each entry of `list`, made once per list rather than on every key. */
  private titles: string[] = [];

  /** The lower-cased title of entry `index` of the list last given to `match`. */
  titleAt(index: number): string {
    return this.titles[index];
  }

  /**
   * For each entry of `list`, in order, whether its title or cached text
   * contains `lower` (a non-empty lower-cased query) or its id is `lower`.
   * The answer is reused by the next call.
   */
  match(lower: string, list: readonly ListEntry[], cache: ReadonlyMap<string, CacheEntry>): Uint8Array {
    const sameList = list === this.list;
    const narrowing = sameList && this.query !== '' && lower.includes(this.query);
    if (!sameList) this.titles = list.map((entry) => entry.title.toLowerCase());
    const titles = this.titles;
    const matched = narrowing ? this.matched : new Uint8Array(list.length);
    const seen = narrowing ? this.seen : new Array<CacheEntry | undefined>(list.length);
    for (let i = 0; i < list.length; i++) {
      const entry = list[i];
      const cached = cache.get(entry.id);
      // Not containing the shorter query, unchanged text cannot contain this one; an id is matched whole.
      if (narrowing && matched[i] === 0 && seen[i] === cached && entry.id !== lower) continue;
      seen[i] = cached;
      matched[i] = titles[i].includes(lower) || entry.id === lower || (cached !== undefined && foldedContent(cached).lower.includes(lower)) ? 1 : 0;
    }
    this.list = list;
    this.query = lower;
    this.matched = matched;
    this.seen = seen;
    return matched;
  }
}
