// localStorage holds a few million characters for the whole page. Emergency
// drafts can be large, and a storage they filled would make every other
// write fail: preferences, pins, the sign-in. So drafts keep within a share
// of it, the oldest going first, and any write that finds the storage full
// first makes room by dropping the oldest drafts. What is dropped is said;
// a storage full beyond that is reported once, so failures are never silent.
import { draftPrefix } from './storage-keys';

/** The share of localStorage (in characters) drafts may take together. */
export const DRAFT_BUDGET = 2_000_000;

export const STORAGE_FULL = 'Browser storage is full. Settings, pins, drafts and sign-in may not be kept. Remove old drafts in Settings → Trash & history, or free space in this browser.';

export function draftsRemovedMessage(count: number): string {
  return count === 1
    ? 'Browser storage was full, so the oldest unsaved draft was removed to make room.'
    : `Browser storage was full, so the ${count} oldest unsaved drafts were removed to make room.`;
}

const DRAFT_KEY_PREFIX = draftPrefix('').slice(0, -1);

function isDraftKey(key: string): boolean {
  return key.startsWith(DRAFT_KEY_PREFIX);
}

function isQuotaError(error: unknown): boolean {
  return error instanceof DOMException && (error.name === 'QuotaExceededError' || error.name === 'NS_ERROR_DOM_QUOTA_REACHED' || error.code === 22);
}

function savedAt(raw: string | null): number {
  try {
    const value = JSON.parse(raw ?? '') as { savedAt?: unknown };
    return typeof value.savedAt === 'number' && Number.isFinite(value.savedAt) ? value.savedAt : 0;
  } catch {
    // An unreadable draft counts as the oldest.
    return 0;
  }
}

/**
 * A Storage that keeps drafts from crowding out the rest. Invariants: a
 * write of a draft never removes that draft itself; only drafts are ever
 * removed to make room; each removal is reported, and a full storage is
 * reported at most once per page.
 */
export class StorageGuard {
  private reported = false;
  private pending: string[] = [];
  private reporter: ((message: string) => void) | null = null;

  constructor(
    private readonly inner: Storage,
    private readonly budget = DRAFT_BUDGET,
  ) {}

  /** Where reports go; those made before it was set are delivered now. */
  set onReport(report: (message: string) => void) {
    this.reporter = report;
    for (const message of this.pending.splice(0)) report(message);
  }

  get length(): number {
    return this.inner.length;
  }

  key(index: number): string | null {
    return this.inner.key(index);
  }

  getItem(key: string): string | null {
    return this.inner.getItem(key);
  }

  removeItem(key: string): void {
    this.inner.removeItem(key);
  }

  clear(): void {
    this.inner.clear();
  }

  setItem(key: string, value: string): void {
    let removed = 0;
    if (isDraftKey(key)) removed += this.keepDraftsWithin(this.budget - key.length - value.length, key);
    try {
      for (;;) {
        try {
          this.inner.setItem(key, value);
          return;
        } catch (error) {
          if (!isQuotaError(error)) throw error;
          if (!this.removeOldestDraft(key)) {
            this.reportFull();
            throw error;
          }
          removed++;
        }
      }
    } finally {
      if (removed > 0) this.report(draftsRemovedMessage(removed));
    }
  }

  /** Removes the oldest drafts (other than `keep`) until the rest take at most `room` characters. */
  private keepDraftsWithin(room: number, keep: string): number {
    const drafts = this.drafts(keep);
    let size = drafts.reduce((sum, d) => sum + d.size, 0);
    let removed = 0;
    for (const d of drafts) {
      if (size <= room) break;
      this.inner.removeItem(d.key);
      size -= d.size;
      removed++;
    }
    return removed;
  }

  private removeOldestDraft(keep: string): boolean {
    const oldest = this.drafts(keep)[0];
    if (!oldest) return false;
    this.inner.removeItem(oldest.key);
    return true;
  }

  /** Every stored draft but `keep`, oldest first. */
  private drafts(keep: string): { key: string; size: number; savedAt: number }[] {
    const found: { key: string; size: number; savedAt: number }[] = [];
    for (let i = 0; i < this.inner.length; i++) {
      const key = this.inner.key(i);
      if (key == null || key === keep || !isDraftKey(key)) continue;
      const raw = this.inner.getItem(key);
      found.push({ key, size: key.length + (raw?.length ?? 0), savedAt: savedAt(raw) });
    }
    return found.sort((a, b) => a.savedAt - b.savedAt);
  }

  private reportFull(): void {
    if (this.reported) return;
    this.reported = true;
    this.report(STORAGE_FULL);
  }

  private report(message: string): void {
    if (this.reporter) this.reporter(message);
    else this.pending.push(message);
  }
}

/** The guard as the Storage the page's code takes. */
export function guardStorage(inner: Storage): { storage: Storage; guard: StorageGuard } {
  const guard = new StorageGuard(inner);
  return { storage: guard as unknown as Storage, guard };
}
