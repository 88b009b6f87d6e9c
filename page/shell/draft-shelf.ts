import type { JournalEntry } from '../bridge/records';
import type { DraftListing, Drafts, ListedDraft } from './drafts';

const JOURNAL_KEY = 'journal:';

/**
 * Every unsaved copy offered in "Trash & history": the page's emergency
 * drafts and the texts an earlier run left in the native journal. A copy
 * leaves the shelf when it is restored or discarded; a journal entry only
 * goes when the journal is told, so it is listed again after a restart until
 * then.
 */
export class DraftShelf {
  private journalled: JournalEntry[] = [];

  constructor(
    private readonly drafts: Pick<Drafts, 'list' | 'removeIfUnchanged'>,
    private readonly journal: { discard(id: string, seq: number): void } | null,
  ) {}

  /** The journal's entries of earlier runs that were not put back. */
  setJournalled(entries: readonly JournalEntry[]): void {
    this.journalled = [...entries];
  }

  list(): DraftListing {
    const listing = this.drafts.list();
    const fromJournal: ListedDraft[] = this.journalled.map((e) => ({
      key: JOURNAL_KEY + e.id,
      raw: String(e.seq),
      draft: { id: e.id, content: e.content, savedAt: e.savedAt, deleted: false },
    }));
    const drafts = [...fromJournal, ...listing.drafts].sort((a, b) => b.draft.savedAt - a.draft.savedAt);
    return { drafts, unreadable: listing.unreadable };
  }

  /** Removes a listed copy when it is still the one shown. */
  removeIfUnchanged(listed: ListedDraft): boolean {
    if (!listed.key.startsWith(JOURNAL_KEY)) return this.drafts.removeIfUnchanged(listed);
    const at = this.journalled.findIndex((e) => JOURNAL_KEY + e.id === listed.key && String(e.seq) === listed.raw);
    if (at < 0) return false;
    const [entry] = this.journalled.splice(at, 1);
    this.journal?.discard(entry.id, entry.seq);
    return true;
  }

  /** Drops every listed copy; true when any went. */
  discardAll(): boolean {
    let any = false;
    for (const listed of this.list().drafts) any = this.removeIfUnchanged(listed) || any;
    return any;
  }
}
