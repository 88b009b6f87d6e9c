import { describe, expect, it } from 'vitest';
import { EditTracker, TYPING_MS } from './edit-tracker';
import { FakeTimers } from './test-support';

function setup() {
  const timers = new FakeTimers();
  let version = 0;
  const typing: boolean[] = [];
  const tracker = new EditTracker({ timers, version: () => version, typing: (on) => typing.push(on) });
  return { timers, tracker, typing, setVersion: (v: number) => (version = v) };
}

describe('telling edits from other changes', () => {
  it('counts nothing before the editor is armed, and each version once', () => {
    const s = setup();
    expect(s.tracker.changed(1)).toBe(false);
    s.tracker.arm(1);
    expect(s.tracker.changed(1)).toBe(false);
    expect(s.tracker.changed(2)).toBe(true);
    expect(s.tracker.changed(2)).toBe(false);
  });

  it('never counts a change the shell makes, during it or after it', () => {
    const s = setup();
    s.tracker.arm(0);
    s.tracker.byShell(() => {
      s.setVersion(5);
      expect(s.tracker.changed(5)).toBe(false);
    });
    expect(s.tracker.changed(5)).toBe(false);
    expect(s.tracker.changed(6)).toBe(true);
  });

  it('shows the typing marker until 1,400 ms after the last edit', async () => {
    const s = setup();
    s.tracker.arm(0);
    s.tracker.changed(1);
    await s.timers.advance(TYPING_MS - 100);
    s.tracker.changed(2);
    await s.timers.advance(TYPING_MS - 1);
    expect(s.typing).toEqual([true, true]);
    await s.timers.advance(1);
    expect(s.typing).toEqual([true, true, false]);
    expect(s.timers.count).toBe(0);
  });
});
