import type { Timers } from './timers';

/** How long the typing marker stays after the last edit. */
export const TYPING_MS = 1400;

export interface EditTrackerHost {
  timers: Timers;
  /** The editor's version now. */
  version(): number;
  /** Shows or hides the typing marker. */
  typing(on: boolean): void;
}

/**
 * Tells the user's edits from the editor's other change events.
 * Invariants: nothing is an edit before `arm`; a version counts once; a
 * change the shell makes through `byShell` is never an edit.
 */
export class EditTracker {
  private lastSeen: number | null = null;
  private shellChanging = false;
  private typingTimer: unknown = null;

  constructor(private readonly host: EditTrackerHost) {}

  /** The editor exists and shows `version`; edits count from here on. */
  arm(version: number): void {
    this.lastSeen = version;
  }

  /** A change event: true when it is a new edit of the user, which also shows the typing marker. */
  changed(version: number): boolean {
    if (this.lastSeen == null || this.shellChanging || version === this.lastSeen) return false;
    this.lastSeen = version;
    const timers = this.host.timers;
    this.host.typing(true);
    if (this.typingTimer != null) timers.clearTimeout(this.typingTimer);
    this.typingTimer = timers.setTimeout(() => {
      this.typingTimer = null;
      this.host.typing(false);
    }, TYPING_MS);
    return true;
  }

  /** Runs a change of the text made by the shell (another note, an outside change); it is no edit. */
  byShell(change: () => void): void {
    this.shellChanging = true;
    try {
      change();
    } finally {
      this.shellChanging = false;
    }
    this.lastSeen = this.host.version();
  }
}
