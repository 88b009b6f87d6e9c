import { describe, expect, it } from 'vitest';
import { TypingJournal, type JournalPort } from './typing-journal';

const ID = '0190a000-0000-7000-8000-000000000001';

/** A journal port whose calls wait until released, recording the order they arrive in. */
function port() {
  const calls: string[] = [];
  const waiting: { resolve: () => void; reject: (e: Error) => void }[] = [];
  const wait = (line: string) =>
    new Promise<null>((resolve, reject) => {
      calls.push(line);
      waiting.push({ resolve: () => resolve(null), reject });
    });
  const p: JournalPort = {
    append: (scope, id, content, baseRev, seq) => wait(`append ${content} rev${baseRev} #${seq}`),
    clear: (scope, id, seq) => wait(`clear #${seq}`),
    pending: async () => [],
  };
  return {
    p,
    calls,
    async release(fail = false) {
      const next = waiting.shift()!;
      if (fail) next.reject(new Error('no space left on device'));
      else next.resolve();
      for (let i = 0; i < 5; i++) await Promise.resolve();
    },
    waiting: () => waiting.length,
  };
}

function setup() {
  const native = port();
  let text = '';
  let failures = 0;
  let now = 100;
  const journal = new TypingJournal(native.p, '', { now: () => now, text: () => text, failed: () => void failures++ });
  return {
    native,
    journal,
    type(t: string) {
      text = t;
      journal.typed(ID, 3);
    },
    tick: () => now++,
    failures: () => failures,
  };
}

describe('journalling unsaved typing', () => {
  it('sends one call at a time and folds the keys typed meanwhile into the next one', async () => {
    const s = setup();
    s.type('a');
    s.type('ab');
    s.type('abc');
    expect(s.native.calls).toEqual(['append a rev3 #100']);
    await s.native.release();
    expect(s.native.calls).toEqual(['append a rev3 #100', 'append abc rev3 #101']);
    await s.native.release();
    expect(s.native.waiting()).toBe(0);
  });

  it('clears after a save, behind the append in flight and up to its sequence, and starts sequences above earlier runs', async () => {
    const s = setup();
    s.journal.seed([{ id: ID, content: 'old', baseRev: 2, seq: 500, savedAt: 0 }]);
    s.type('x');
    s.journal.saved(ID);
    expect(s.native.calls).toEqual(['append x rev3 #501']);
    await s.native.release();
    expect(s.native.calls.at(-1)).toBe('clear #501');
    await s.native.release();
    s.type('xy');
    expect(s.native.calls.at(-1)).toBe('append xy rev3 #502');
  });

  it('drops a pending append the save already covered, and reports a failed append', async () => {
    const s = setup();
    s.type('one');
    s.type('two');
    s.journal.saved(ID);
    await s.native.release(true);
    expect(s.failures()).toBe(1);
    // "two" was saved before it was ever sent; the failed "one" was never recorded as sent.
    expect(s.native.calls).toEqual(['append one rev3 #100', 'clear #100']);
  });
});
