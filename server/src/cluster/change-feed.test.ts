import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChangeRecord } from '../storage/storage';
import { ChangeFeed, type FeedHost } from './change-feed';

// The order in which one process's sockets hear a vault's changes, whatever
// order the notices, its own commits and the log arrive in.

const V = 'vault';
const change = (seq: number, op: string | null = `["${seq}"]`): ChangeRecord => ({ seq, noteId: 'n', rev: seq, op });

function setup(stored: number, log: ChangeRecord[] = []) {
  const heard: string[] = [];
  const reads: [number, number | null][] = [];
  const host: FeedHost = {
    relayAll: (_v, m) => heard.push(JSON.stringify(m)),
    vaultSeq: async () => stored,
    vaultSeqs: async (ids) => new Map(ids.map((id) => [id, Math.max(stored, ...log.map((c) => c.seq))])),
    changesBetween: async (_v, from, to) => {
      reads.push([from, to]);
      return log.filter((c) => c.seq >= from && (to === null || c.seq <= to));
    },
  };
  const feed = new ChangeFeed(host);
  const local = (label: string) => (c: ChangeRecord) => heard.push(`${label}@${c.seq}`);
  return { feed, heard, reads, local };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('ChangeFeed', () => {
  it('holds a change made here until the earlier ones announced by other processes arrive', async () => {
    const { feed, heard, reads, local } = setup(3);
    feed.open(V);
    await vi.advanceTimersByTimeAsync(0);
    // Committed here under the lock after 4 and 5, whose notice is late.
    feed.committed(V, change(6), 5, local('ack'));
    expect(heard).toEqual([]);
    feed.announced(V, [change(4), change(5)], 5);
    expect(heard).toEqual(['{"type":"op","noteId":"n","rev":4,"op":["4"]}', '{"type":"op","noteId":"n","rev":5,"op":["5"]}', 'ack@6']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(reads).toEqual([]);
  });

  it('reads from the log what no notice brought, and deletions become resync', async () => {
    const { feed, heard, reads, local } = setup(3, [change(4), change(5, null)]);
    feed.open(V);
    await vi.advanceTimersByTimeAsync(0);
    feed.committed(V, change(6), 5, local('ack'));
    // A batch too large for a notice names only its last counter value.
    feed.announced(V, null, 5);
    await vi.advanceTimersByTimeAsync(100);
    expect(reads).toEqual([[4, 6]]);
    expect(heard).toEqual(['{"type":"op","noteId":"n","rev":4,"op":["4"]}', '{"type":"resync","noteId":"n"}', 'ack@6']);
  });

  it('after lost notices reads the log to its end, and resyncs the vault when the log was trimmed past it', async () => {
    const { feed, heard, reads } = setup(3, [change(9), change(10)]);
    feed.open(V);
    await vi.advanceTimersByTimeAsync(0);
    feed.gap();
    await vi.advanceTimersByTimeAsync(100);
    expect(reads).toEqual([[4, null]]);
    expect(heard).toEqual(['{"type":"resync"}', '{"type":"op","noteId":"n","rev":9,"op":["9"]}', '{"type":"op","noteId":"n","rev":10,"op":["10"]}']);
  });

  it('delivers changes heard while its starting point was being read, and nothing twice', async () => {
    const { feed, heard, local } = setup(7);
    feed.open(V);
    // Committed here before the starting counter (7, already counting it) came back.
    feed.committed(V, change(7), 6, local('ack'));
    await vi.advanceTimersByTimeAsync(0);
    feed.announced(V, [change(7), change(8)], 8);
    feed.announced(V, [change(8)], 8);
    expect(heard).toEqual(['ack@7', '{"type":"op","noteId":"n","rev":8,"op":["8"]}']);
  });

  it('never relays a change this process is committing, even when the log shows it before the COMMIT answers', async () => {
    const { feed, heard, local } = setup(3, [change(4), change(5), change(6)]);
    feed.open(V);
    await vi.advanceTimersByTimeAsync(0);
    feed.reserve(V, 4);
    feed.reserve(V, 5);
    // Another process's change after them is heard meanwhile.
    feed.announced(V, null, 6);
    await vi.advanceTimersByTimeAsync(100);
    expect(heard).toEqual([]);
    feed.committed(V, change(4), 3, local('ack'));
    expect(heard).toEqual(['ack@4']);
    // The other reserved value's transaction failed after all: its value is
    // whatever the log says (here a change that did commit).
    feed.release(V, [5]);
    await vi.advanceTimersByTimeAsync(100);
    expect(heard).toEqual(['ack@4', '{"type":"op","noteId":"n","rev":5,"op":["5"]}', '{"type":"op","noteId":"n","rev":6,"op":["6"]}']);
  });

  it('finds changes whose notice never came by comparing counters now and then', async () => {
    const { feed, heard } = setup(3, [change(4)]);
    feed.open(V);
    await vi.advanceTimersByTimeAsync(0);
    await feed.sweep();
    await vi.advanceTimersByTimeAsync(100);
    expect(heard).toEqual(['{"type":"op","noteId":"n","rev":4,"op":["4"]}']);
  });
});
