import { convertLegacyNoteId, isNoteId } from '../store/note-id';
import { draftPrefix } from './storage-keys';

export { draftPrefix };

/** An emergency copy of unsaved text, as stored and as listed. */
export interface Draft {
  id: string;
  content: string;
  savedAt: number;
  deleted: boolean;
}

/** A draft of an earlier page, with the key and exact stored value it came from. */
export interface ListedDraft {
  key: string;
  raw: string;
  draft: Draft;
}

export interface DraftListing {
  drafts: ListedDraft[];
  /** Stored values that could not be read; they stay stored. */
  unreadable: number;
}

function parseDraft(raw: string): Draft | null {
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'string' || typeof v.content !== 'string') return null;
  const savedAt = typeof v.savedAt === 'number' && Number.isFinite(v.savedAt) ? v.savedAt : 0;
  return { id: v.id, content: v.content, savedAt, deleted: v.deleted === true };
}

/**
 * The emergency drafts of one scope. This page writes under its own key only,
 * so two pages that fail to save never overwrite each other's copies.
 */
export class Drafts {
  readonly ownKey: string;

  constructor(
    private readonly storage: Storage,
    private readonly scope: string,
    pageDraftId: string,
    private readonly vaultKey: string,
  ) {
    this.ownKey = draftPrefix(scope) + pageDraftId;
  }

  /** Stores the text of the active note; storage errors are ignored. */
  write(id: string, content: string, now: number): void {
    const draft: Draft = { id, content, savedAt: now, deleted: false };
    try {
      this.storage.setItem(this.ownKey, JSON.stringify(draft));
    } catch {
      // A full or blocked storage must not turn a failed save into a crash.
    }
  }

  /** Removes this page's draft after everything was saved. */
  clearOwn(): void {
    try {
      this.storage.removeItem(this.ownKey);
    } catch {
      // Nothing to do: the draft stays listed until restored.
    }
  }

  /**
   * The drafts of earlier pages in this scope. One unreadable value does not
   * hide the others: it is counted, left stored, and skipped.
   */
  list(): DraftListing {
    const prefix = draftPrefix(this.scope);
    const keys: string[] = [];
    for (let i = 0; i < this.storage.length; i++) {
      const key = this.storage.key(i);
      if (key == null || !key.startsWith(prefix) || key === this.ownKey) continue;
      // The local vault's prefix is also the start of every account scope's prefix.
      if (this.scope === '' && key.charAt(prefix.length) === '[') continue;
      keys.push(key);
    }
    const drafts: ListedDraft[] = [];
    let unreadable = 0;
    for (const key of keys) {
      let raw = this.storage.getItem(key);
      const draft = raw == null ? null : parseDraft(raw);
      if (raw == null || !draft) {
        unreadable++;
        continue;
      }
      if (!isNoteId(draft.id)) {
        draft.id = convertLegacyNoteId(this.vaultKey, draft.id);
        raw = JSON.stringify(draft);
        try {
          this.storage.setItem(key, raw);
        } catch {
          // Listed converted either way; written back next time.
        }
      }
      drafts.push({ key, raw, draft });
    }
    drafts.sort((a, b) => b.draft.savedAt - a.draft.savedAt);
    return { drafts, unreadable };
  }

  /** Removes a listed draft when its stored value is still the one shown. */
  removeIfUnchanged(listed: ListedDraft): boolean {
    if (this.storage.getItem(listed.key) !== listed.raw) return false;
    this.storage.removeItem(listed.key);
    return true;
  }
}
