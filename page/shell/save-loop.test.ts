import { describe, expect, it } from 'vitest';
import { SaveLoop, type SaveLoopHost } from './save-loop';
import { FakeTimers, flush } from './test-support';

function setup(writeDelay?: () => Promise<void>) {
  const timers = new FakeTimers();
  let text = '';
  const writes: string[] = [];
  const events: string[] = [];
  let fail = false;
  const host: SaveLoopHost<string> = {
    timers,
    getText: () => text,
    write: async (t) => {
      if (writeDelay) await writeDelay();
      if (fail) throw new Error('disk full');
      writes.push(t);
      return t;
    },
    written: (_r, t, stillDirty) => events.push(`written ${t}${stillDirty ? ' dirty' : ''}`),
    succeeded: () => events.push('ok'),
    failed: () => events.push('failed'),
  };
  const loop = new SaveLoop(host);
  return {
    timers,
    loop,
    writes,
    events,
    type(t: string) {
      text += t;
      loop.edited();
    },
    setFail(v: boolean) {
      fail = v;
    },
  };
}

describe('the save loop', () => {
  it('writes about every 320 ms while typing continuously, not per keystroke and not only at the end', async () => {
    const s = setup();
    for (let i = 0; i < 40; i++) {
      s.type('a');
      await s.timers.advance(50);
    }
    await s.timers.advance(400);
    // Two seconds of typing: a write 320 ms after the first key of each series.
    expect(s.writes.length).toBeGreaterThanOrEqual(5);
    expect(s.writes.length).toBeLessThanOrEqual(7);
    expect(s.writes.at(-1)).toBe('a'.repeat(40));
    expect(s.loop.dirty).toBe(false);
    expect(s.timers.count).toBe(0);
  });

  it('catches typing during a slow write in the same save and ends clean', async () => {
    let release!: () => void;
    const s = setup(() => new Promise<void>((ok) => (release = ok)));
    s.type('one');
    await s.timers.advance(320);
    s.type(' two');
    release();
    await flush();
    release();
    await flush();
    expect(s.writes).toEqual(['one', 'one two']);
    expect(s.events).toEqual(['written one dirty', 'written one two', 'ok']);
    expect(s.loop.dirty).toBe(false);
  });

  it('shares one running save between callers and returns true at once when clean', async () => {
    let release!: () => void;
    const s = setup(() => new Promise<void>((ok) => (release = ok)));
    expect(await s.loop.save()).toBe(true);
    s.type('x');
    const a = s.loop.save();
    const b = s.loop.save();
    expect(a).toBe(b);
    await flush();
    release();
    expect(await a).toBe(true);
    expect(s.writes).toEqual(['x']);
  });

  it('keeps the dirty flag after a failure and saves on the next edit', async () => {
    const s = setup();
    s.setFail(true);
    s.type('lost?');
    await s.timers.advance(320);
    expect(s.events).toEqual(['failed']);
    expect(s.loop.dirty).toBe(true);
    s.setFail(false);
    s.type(' no');
    await s.timers.advance(320);
    expect(s.writes).toEqual(['lost? no']);
    expect(s.loop.dirty).toBe(false);
  });

  it('writes the first edit of a new note at once', async () => {
    const s = setup();
    const done = s.loop.editedNow();
    expect(await done).toBe(true);
    expect(s.writes).toEqual(['']);
  });
});
