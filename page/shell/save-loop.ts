import type { Timers } from './timers';

/** Delay between the first edit of a series and its save. */
export const SAVE_DELAY_MS = 320;

/** What the save loop needs from the shell. */
export interface SaveLoopHost<R> {
  timers: Timers;
  /** The editor's whole text now. */
  getText(): string;
  /** Writes the text of the active note; rejects when the store fails. */
  write(text: string): Promise<R>;
  /** After each write; `stillDirty` tells whether the editor moved on meanwhile. */
  written(record: R, text: string, stillDirty: boolean): void;
  /** After a save that left nothing unsaved. */
  succeeded(): void;
  /** After a failed write; the dirty flag stays set. */
  failed(error: unknown): void;
}

/**
 * The single-flight save of the active note. Invariants: at most one write
 * runs at a time; at most one timer is set; the dirty flag is cleared only
 * after a write whose text still equals the editor's text.
 */
export class SaveLoop<R> {
  private dirtyFlag = false;
  private timer: unknown = null;
  private running: Promise<boolean> | null = null;

  constructor(private readonly host: SaveLoopHost<R>) {}

  get dirty(): boolean {
    return this.dirtyFlag;
  }

  get saving(): boolean {
    return this.running != null;
  }

  /** Records an edit; a save follows at most 320 ms after the first edit of a series. */
  edited(): void {
    this.dirtyFlag = true;
    if (this.timer != null) return;
    this.timer = this.host.timers.setTimeout(() => {
      this.timer = null;
      void this.save();
    }, SAVE_DELAY_MS);
  }

  /** Records an edit that must be written at once (a new note becoming listed). */
  editedNow(): Promise<boolean> {
    this.dirtyFlag = true;
    return this.save();
  }

  /** Forgets unsaved state after the shell itself replaced the text. */
  markClean(): void {
    this.cancelTimer();
    this.dirtyFlag = false;
  }

  /** True when everything typed so far is stored; callers during a save share its result. */
  save(): Promise<boolean> {
    if (this.running) return this.running;
    if (!this.dirtyFlag) return Promise.resolve(true);
    this.running = this.loop();
    return this.running;
  }

  private async loop(): Promise<boolean> {
    try {
      // Yield once so `running` is set before anything here can finish.
      await Promise.resolve();
      while (this.dirtyFlag) {
        this.cancelTimer();
        const text = this.host.getText();
        const record = await this.host.write(text);
        // Edits made while the write was in flight are caught by the next round.
        this.dirtyFlag = this.host.getText() !== text;
        this.host.written(record, text, this.dirtyFlag);
      }
      this.cancelTimer();
      this.host.succeeded();
      return true;
    } catch (error) {
      this.host.failed(error);
      return false;
    } finally {
      // Cleared before callers resume, so a save asked for right after sees the current state.
      this.running = null;
    }
  }

  private cancelTimer(): void {
    if (this.timer != null) this.host.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
