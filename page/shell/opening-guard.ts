import { safeGet, safeSet } from './storage-keys';

/**
 * Keeps a note that hangs the editor from being reopened at every start.
 * A mark naming the note is stored before the editor takes its text and
 * removed once a frame was painted after it; a page that hangs or crashes
 * while opening the note leaves the mark behind for the next page to read.
 *
 * Invariants: the mark names at most one note, the last one whose opening
 * began; finishing an opening removes the mark only while it still names
 * that note, so a later opening's mark is never removed early.
 */
export class OpeningGuard {
  constructor(
    private readonly storage: Storage,
    private readonly key: string,
    /** Calls back after the next frame has been painted. */
    private readonly afterPaint: (callback: () => void) => void,
  ) {}

  /** The note whose opening did not finish in the previous page, or null. */
  unfinished(): string | null {
    return safeGet(this.storage, this.key) || null;
  }

  /** Marks the note as opening until the next paint. */
  begin(id: string): void {
    safeSet(this.storage, this.key, id);
    this.afterPaint(() => {
      if (safeGet(this.storage, this.key) !== id) return;
      try {
        this.storage.removeItem(this.key);
      } catch {
        // A blocked storage keeps no mark either.
      }
    });
  }
}

/** After the paint that follows this frame: a task queued from an animation frame runs after it. */
export function afterNextPaint(setTimeout: (callback: () => void, ms: number) => unknown): (callback: () => void) => void {
  return (callback) => requestAnimationFrame(() => setTimeout(callback, 0));
}
