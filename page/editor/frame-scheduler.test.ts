import { describe, expect, it } from 'vitest';
import { FrameScheduler } from './frame-scheduler';

/** A scheduler on hand-run frames, recording each drawing's "follow the caret". */
function scheduler() {
  const frames: (() => void)[] = [];
  const cancelled: unknown[] = [];
  const drawn: boolean[] = [];
  const subject = new FrameScheduler(
    {
      requestFrame: (callback) => frames.push(callback) - 1,
      cancelFrame: (handle) => {
        cancelled.push(handle);
        frames[handle as number] = () => undefined;
      },
    },
    (follow) => drawn.push(follow),
  );
  const runFrames = () => frames.splice(0).forEach((run) => run());
  return { scheduler: subject, frames, cancelled, drawn, runFrames };
}

describe('FrameScheduler', () => {
  it('draws once per frame however often it was asked, following the caret if any request asked to', () => {
    const s = scheduler();
    s.scheduler.schedule(false);
    s.scheduler.schedule(true);
    s.scheduler.schedule(false);
    expect(s.frames).toHaveLength(1);
    s.runFrames();
    expect(s.drawn).toEqual([true]);
    s.scheduler.schedule(false);
    s.runFrames();
    expect(s.drawn).toEqual([true, false]);
  });

  it.each([
    { waiting: false, now: false, kept: false },
    { waiting: false, now: true, kept: false },
    { waiting: true, now: true, kept: false },
    // Only a drawing that follows the caret is not taken over by one that does not.
    { waiting: true, now: false, kept: true },
  ])('a drawing made now (follow $now) over a waiting one (follow $waiting): waiting one kept $kept', ({ waiting, now, kept }) => {
    const s = scheduler();
    s.scheduler.schedule(waiting);
    s.scheduler.takeOver(now);
    expect(s.cancelled).toHaveLength(kept ? 0 : 1);
    s.runFrames();
    expect(s.drawn).toEqual(kept ? [waiting] : []);
  });

  it('forgets a cancelled drawing, its "follow" included', () => {
    const s = scheduler();
    s.scheduler.schedule(true);
    s.scheduler.cancel();
    s.scheduler.schedule(false);
    s.runFrames();
    expect(s.drawn).toEqual([false]);
  });
});
