import type { JournalEntry } from '../bridge/records';
import type { ListedDraft } from './drafts';

/** The active note as stored, when the page starts. */
export interface StoredActive {
  id: string;
  content: string;
  rev: number;
  updatedAt: number;
}

/** Unsaved text that may belong back in the active note. */
export type Recoverable = { kind: 'journal'; entry: JournalEntry } | { kind: 'draft'; listed: ListedDraft };

function contentOf(r: Recoverable): string {
  return r.kind === 'journal' ? r.entry.content : r.listed.draft.content;
}

function savedAtOf(r: Recoverable): number {
  return r.kind === 'journal' ? r.entry.savedAt : r.listed.draft.savedAt;
}

/**
 * The unsaved text to put back into the active note at start, or null.
 *
 * Only text typed on the revision that is still stored goes back in place:
 * a journal entry names that revision, or was written after the stored one
 * (this page's own save landed between the keystroke and the journal's
 * update of its base); a draft, which names no revision, must be younger
 * than the stored note. Anything else was overtaken by a later save
 * (a sync, a mirror import, another window) and stays offered as a draft,
 * since writing it over the note could undo someone's newer text. Text equal
 * to the stored note is nothing to restore. The newest candidate wins.
 */
export function pickRecovery(active: StoredActive, journal: readonly JournalEntry[], drafts: readonly ListedDraft[]): Recoverable | null {
  const candidates: Recoverable[] = [
    ...journal.filter((e) => e.id === active.id && (e.baseRev === active.rev || (e.baseRev < active.rev && e.savedAt >= active.updatedAt))).map((entry) => ({ kind: 'journal', entry }) as const),
    ...drafts.filter((d) => d.draft.id === active.id && !d.draft.deleted && d.draft.savedAt > active.updatedAt).map((listed) => ({ kind: 'draft', listed }) as const),
  ];
  let best: Recoverable | null = null;
  for (const c of candidates) {
    if (contentOf(c) === active.content) continue;
    if (!best || savedAtOf(c) > savedAtOf(best)) best = c;
  }
  return best;
}

/** The text a recoverable holds. */
export function recoveredText(r: Recoverable): string {
  return contentOf(r);
}

export const RESTORED_UNSAVED = 'Restored your unsaved changes to this note';
