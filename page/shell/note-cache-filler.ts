import type { Note, NoteStore } from '../store/note-store';
import type { CacheEntry, ListEntry } from './list-model';

/** How many reads a fill keeps in flight. */
const READS_IN_FLIGHT = 8;

export const UNSEARCHABLE_WARNING = 'Some notes could not be searched. Try again.';

/** The notes whose cache is filled: the note session, as far as the filler reads it. */
export interface FillTarget {
  readonly store: Pick<NoteStore, 'readNote' | 'listNotes'>;
  readonly list: readonly ListEntry[];
  readonly cache: ReadonlyMap<string, CacheEntry>;
  /** False once the session was replaced. */
  readonly isOpen: boolean;
  cacheNote(note: Note): void;
}

export interface CacheFillerHost {
  /** The current session; a fill started for another one stops. */
  target(): FillTarget;
  warn(message: string): void;
  /** Something was cached: the list can show new previews and tags. */
  filled(): void;
}

/**
 * Fills the note cache for listed notes whose rev or time changed.
 * Invariants: at most one fill runs at a time; a fill asked for while one
 * runs makes it run exactly once more; a read is cached only while its
 * session and listing are still current and the note is still as listed.
 */
export class NoteCacheFiller {
  private running: Promise<void> | null = null;
  private again = false;

  constructor(private readonly host: CacheFillerHost) {}

  get filling(): boolean {
    return this.running != null;
  }

  /** Fills the cache; callers during a fill share it (and make it run once more). */
  fill(): Promise<void> {
    if (this.running) {
      this.again = true;
      return this.running;
    }
    this.running = this.loop();
    return this.running;
  }

  private async loop(): Promise<void> {
    try {
      do {
        this.again = false;
        await this.fillOnce();
      } while (this.again);
    } finally {
      this.running = null;
    }
  }

  private async fillOnce(): Promise<void> {
    const target = this.host.target();
    const list = target.list;
    const current = () => target.isOpen && this.host.target() === target && target.list === list;
    const stale = list.filter((e) => {
      const c = target.cache.get(e.id);
      return !c || c.rev !== e.rev || c.updatedAt !== e.updatedAt;
    });
    let stored = false;
    const failed: string[] = [];
    let next = 0;
    // A few reads in flight at once: the store answers them in parallel,
    // which fills a large vault's cache several times faster than one by one.
    const worker = async () => {
      while (next < stale.length) {
        if (!current()) {
          this.again = true;
          return;
        }
        const entry = stale[next++];
        let note: Note | null;
        try {
          note = await target.store.readNote(entry.id);
        } catch {
          failed.push(entry.id);
          continue;
        }
        // A note deleted meanwhile is simply skipped; the next listing drops it.
        if (!note) continue;
        // A save while the read was in flight may have cached newer text.
        if (!current()) {
          this.again = true;
          return;
        }
        if (note.rev === entry.rev && note.updatedAt === entry.updatedAt) {
          target.cacheNote(note);
          stored = true;
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(READS_IN_FLIGHT, stale.length) }, worker));
    if (failed.length && target.isOpen && this.host.target() === target) {
      // A read that failed because the note is gone is no failure either.
      let live: Set<string> | null = null;
      try {
        live = new Set((await target.store.listNotes()).map((s) => s.id));
      } catch {
        live = null;
      }
      if (!live || failed.some((id) => live.has(id))) this.host.warn(UNSEARCHABLE_WARNING);
    }
    if (stored) this.host.filled();
  }
}
