// When the editor draws: at most one drawing waits for the next frame, and
// it follows the caret if any request for it asked to. A drawing made at
// once takes the waiting one over, unless the waiting one would follow the
// caret and the one made now would not.
//
// Invariant: `frame` is the handle of the waiting drawing or null, and
// `followPending` is false whenever no drawing waits.

export interface FrameTiming {
  /** Schedules a drawing; the next animation frame by default. */
  requestFrame?: (callback: () => void) => unknown;
  cancelFrame?: (handle: unknown) => void;
}

export class FrameScheduler {
  private frame: unknown = null;
  private followPending = false;

  constructor(
    private readonly timing: FrameTiming,
    private readonly draw: (followCaret: boolean) => void,
  ) {}

  /** Draws on the next frame, following the caret if this or an earlier request asked to. */
  schedule(followCaret: boolean): void {
    this.followPending ||= followCaret;
    if (this.frame !== null) return;
    this.frame = this.request(() => {
      this.frame = null;
      const follow = this.followPending;
      this.followPending = false;
      this.draw(follow);
    });
  }

  /** A drawing is made now: the waiting one is dropped unless it would follow the caret and this one would not. */
  takeOver(followCaret: boolean): void {
    if (this.frame !== null && (followCaret || !this.followPending)) this.cancel();
  }

  /** Drops the waiting drawing. */
  cancel(): void {
    if (this.frame !== null) this.cancelHandle(this.frame);
    this.frame = null;
    this.followPending = false;
  }

  private request(callback: () => void): unknown {
    if (this.timing.requestFrame) return this.timing.requestFrame(callback);
    if (typeof requestAnimationFrame === 'function') return requestAnimationFrame(callback);
    return setTimeout(callback, 16);
  }

  private cancelHandle(handle: unknown): void {
    if (this.timing.cancelFrame) this.timing.cancelFrame(handle);
    else if (typeof cancelAnimationFrame === 'function' && typeof handle === 'number') cancelAnimationFrame(handle);
    else clearTimeout(handle as ReturnType<typeof setTimeout>);
  }
}
