import { describe, expect, it } from 'vitest';
import { OpeningGuard } from './opening-guard';
import { MemoryStorage } from './test-support';

function guardWithFrames() {
  const storage = new MemoryStorage();
  const painted: (() => void)[] = [];
  const guard = new OpeningGuard(storage, 'opening', (callback) => painted.push(callback));
  return { storage, guard, paint: () => painted.splice(0).forEach((f) => f()), paintOne: () => painted.shift()?.() };
}

describe('OpeningGuard', () => {
  it('names a note whose opening never reached a paint, and forgets one that did', () => {
    const { guard, paint } = guardWithFrames();
    expect(guard.unfinished()).toBeNull();
    guard.begin('a');
    expect(guard.unfinished()).toBe('a');
    paint();
    expect(guard.unfinished()).toBeNull();
  });

  it('keeps the mark of a later opening when an earlier one finishes', () => {
    const { guard, paintOne } = guardWithFrames();
    guard.begin('a');
    guard.begin('b');
    paintOne();
    expect(guard.unfinished()).toBe('b');
    paintOne();
    expect(guard.unfinished()).toBeNull();
  });
});
