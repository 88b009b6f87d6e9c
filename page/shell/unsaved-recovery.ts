// Text typed in an earlier run that never reached the store, put back at
// start: when it was typed on the active note's stored revision it goes
// back into that note as an edit (saved like typing, undoable); everything
// else stays offered in "Trash & history". Which text qualifies is
// start-recovery.ts; this file does it to the page.
//
// Invariant: a restored draft is removed only once its text is stored, and
// only if unchanged: until then it is the only copy in a browser.
import type { JournalEntry } from '../bridge/records';
import type { DraftShelf } from './draft-shelf';
import type { Drafts } from './drafts';
import type { NoteSaver } from './note-saver';
import type { NoteSession } from './note-session';
import { pickRecovery, recoveredText, RESTORED_UNSAVED } from './start-recovery';
import type { TypingJournal } from './typing-journal';

export interface UnsavedRecoveryHost {
  session: Pick<NoteSession, 'unsavedNew' | 'cache' | 'activeId' | 'folderMode'>;
  journal: Pick<TypingJournal, 'seed' | 'discard'> | null;
  drafts: Pick<Drafts, 'list' | 'removeIfUnchanged'>;
  shelf: Pick<DraftShelf, 'setJournalled'>;
  /** Puts text into the active note as an edit. */
  restoreAsEdit(text: string): void;
  toast(message: string): void;
  saver: Pick<NoteSaver, 'save'>;
  trashChanged(): void;
}

/** `shown` is the active note's text as opened; `journalled` the journal's entries of earlier runs. */
export function recoverUnsaved(host: UnsavedRecoveryHost, shown: string, journalled: JournalEntry[]): void {
  const { session, journal, drafts } = host;
  journal?.seed(journalled);
  const cached = session.unsavedNew ? undefined : session.cache.get(session.activeId);
  const active = cached ? { id: session.activeId, content: shown, rev: cached.rev, updatedAt: cached.updatedAt } : null;
  const listing = session.folderMode ? [] : drafts.list().drafts;
  const pick = active ? pickRecovery(active, journalled, listing) : null;
  const left = journalled.filter((e) => {
    if (pick?.kind === 'journal' && pick.entry === e) return false;
    // Already stored: nothing to offer.
    if (active && e.id === active.id && e.content === active.content) {
      journal?.discard(e.id, e.seq);
      return false;
    }
    return true;
  });
  host.shelf.setJournalled(left);
  if (!pick) return;
  host.restoreAsEdit(recoveredText(pick));
  host.toast(RESTORED_UNSAVED);
  if (pick.kind === 'draft') {
    void host.saver.save().then((ok) => {
      if (ok && drafts.removeIfUnchanged(pick.listed)) host.trashChanged();
    });
  }
}
