import { describe, expect, it } from 'vitest';
import type { Snapshot, SnapshotSummary } from '../store/note-store';
import type { VersionSummary } from './history-pane';
import { localHistory } from './trash-history';

const NOTE = '0190a000-0000-7000-8000-000000000001';
const whole: Snapshot = { id: NOTE, content: '# Kept\nbody', savedAt: 1000, deleted: true };
const summary: SnapshotSummary = { key: 7, id: NOTE, title: '# Kept\nbo', savedAt: 1000, deleted: true };

describe("the local history the pane lists", () => {
  it('comes as summaries whose text is read by key where the store lists them apart, never through the whole history', async () => {
    const calls: string[] = [];
    const store = {
      history: async () => (calls.push('history'), [whole]),
      historySummaries: async () => (calls.push('summaries'), [summary]),
      historySnapshot: async (key: number) => (calls.push(`snapshot ${key}`), whole),
    };
    const [listed] = (await localHistory(store)!()) as VersionSummary[];
    expect(listed).toMatchObject({ id: NOTE, title: '# Kept\nbo', savedAt: 1000, deleted: true });
    expect(calls).toEqual(['summaries']);
    expect(await listed.load()).toEqual(whole);
    expect(calls).toEqual(['summaries', 'snapshot 7']);
  });

  it('falls back to whole versions, or to none', async () => {
    expect(await localHistory({ history: async () => [whole] })!()).toEqual([whole]);
    expect(localHistory({})).toBeNull();
  });
});
