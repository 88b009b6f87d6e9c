import type { JournalEntry } from '../bridge/records';

/** The native journal of unsaved typing, as the page calls it. */
export interface JournalPort {
  append(scope: string, id: string, content: string, baseRev: number, seq: number): Promise<unknown>;
  clear(scope: string, id: string, seq: number): Promise<unknown>;
  pending(scope: string): Promise<JournalEntry[]>;
}

export interface TypingJournalHost {
  now(): number;
  /** The note's text to journal, read when a call starts so that it is the newest; null once another note is shown. */
  text(id: string): string | null;
  /** An append failed: the caller keeps its copy some other way. */
  failed(): void;
}

/**
 * Sends the active note's unsaved text to the native journal, one call at a
 * time. Keystrokes that arrive while a call runs are folded into the next
 * one, so the journal trails the typing by at most one round trip (each
 * round trip ends with the text on disk) without a call per key.
 *
 * Invariants: calls reach the port strictly one after another, so a clear
 * can never overtake the append it supersedes; sequence numbers only grow,
 * also across page loads (they start above the clock and above anything the
 * journal already holds); a clear names the newest sequence sent, and the
 * journal keeps any text newer than that.
 */
export class TypingJournal {
  private lastSeq = 0;
  private busy = false;
  /** The note whose newest text is not sent yet, with the revision it was typed on. */
  private pendingAppend: { id: string; baseRev: number } | null = null;
  private pendingClears = new Map<string, number>();
  /** Newest sequence sent per note; a save clears up to it. */
  private readonly sent = new Map<string, number>();
  private inFlight: { id: string; seq: number } | null = null;
  private idle: (() => void)[] = [];

  constructor(
    private readonly port: JournalPort,
    private readonly scope: string,
    private readonly host: TypingJournalHost,
  ) {}

  /** Sequences start above what an earlier run left. */
  seed(entries: readonly JournalEntry[]): void {
    for (const e of entries) this.lastSeq = Math.max(this.lastSeq, e.seq);
  }

  /** The note was edited. */
  typed(id: string, baseRev: number): void {
    this.pendingAppend = { id, baseRev };
    this.pump();
  }

  /** Everything typed in the note is stored: its journalled text can go. */
  saved(id: string): void {
    if (this.pendingAppend?.id === id) this.pendingAppend = null;
    // An append still running carries text the save already wrote, or older.
    const running = this.inFlight?.id === id ? this.inFlight.seq : undefined;
    const seq = Math.max(this.sent.get(id) ?? -1, running ?? -1);
    if (seq < 0) return;
    this.sent.delete(id);
    this.pendingClears.set(id, seq);
    this.pump();
  }

  /** Drops a journalled text of an earlier run (discarded or restored). */
  discard(id: string, seq: number): void {
    this.pendingClears.set(id, Math.max(seq, this.pendingClears.get(id) ?? 0));
    this.pump();
  }

  /** Resolves once no call is running or waiting. */
  settled(): Promise<void> {
    if (!this.busy) return Promise.resolve();
    return new Promise((resolve) => this.idle.push(resolve));
  }

  private nextSeq(): number {
    this.lastSeq = Math.max(this.lastSeq + 1, this.host.now());
    return this.lastSeq;
  }

  private pump(): void {
    if (this.busy) return;
    const call = this.nextCall();
    if (!call) {
      const waiting = this.idle;
      this.idle = [];
      for (const resolve of waiting) resolve();
      return;
    }
    this.busy = true;
    call.then(
      () => this.finish(),
      () => this.finish(),
    );
  }

  private finish(): void {
    this.busy = false;
    this.pump();
  }

  private nextCall(): Promise<unknown> | null {
    // Clears first: they name sequences already sent, never the next append's.
    const clear = this.pendingClears.entries().next();
    if (!clear.done) {
      const [id, seq] = clear.value;
      this.pendingClears.delete(id);
      return this.port.clear(this.scope, id, seq).catch(() => undefined);
    }
    const append = this.pendingAppend;
    if (!append) return null;
    this.pendingAppend = null;
    const seq = this.nextSeq();
    const text = this.host.text(append.id);
    if (text === null) return Promise.resolve();
    this.inFlight = { id: append.id, seq };
    return this.port.append(this.scope, append.id, text, append.baseRev, seq).then(
      () => {
        this.inFlight = null;
        // A save that finished meanwhile already asked to clear this text.
        if (!this.pendingClears.has(append.id)) this.sent.set(append.id, seq);
      },
      () => {
        this.inFlight = null;
        this.host.failed();
      },
    );
  }
}
