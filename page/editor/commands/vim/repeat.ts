// The keys of the last change, which "." replays. Keys are recorded as the
// command is typed; a change that completes keeps them, any other command
// drops them, and a replay records nothing, so repeating never changes what
// is repeated.

export class KeyRecorder {
  private current: string[] = [];
  private last: readonly string[] = [];
  private replaying = false;

  get isReplaying(): boolean {
    return this.replaying;
  }

  get lastKeys(): readonly string[] {
    return this.last;
  }

  record(key: string): void {
    if (!this.replaying) this.current.push(key);
  }

  /** The command just completed is a change: its keys become the ones "." replays. */
  commit(): void {
    if (!this.replaying) this.last = this.current;
    this.current = [];
  }

  /** The command just completed (or cancelled) is not repeated. */
  drop(): void {
    this.current = [];
  }

  /** Feeds the last change's keys again; false when there is none or a replay is running. */
  replay(feed: (key: string) => void): boolean {
    if (this.replaying || this.last.length === 0) return false;
    this.replaying = true;
    try {
      for (const key of this.last) feed(key);
    } finally {
      this.replaying = false;
    }
    return true;
  }
}
