import { describe, expect, it } from 'vitest';
import { draftsRemovedMessage, STORAGE_FULL, StorageGuard } from './storage-guard';
import { MemoryStorage } from './test-support';

/** A storage that holds at most `quota` characters of keys and values, as browsers count them. */
class SmallStorage extends MemoryStorage {
  constructor(private readonly quota: number) {
    super();
  }
  override setItem(k: string, v: string) {
    let used = k.length + v.length;
    for (let i = 0; i < this.length; i++) {
      const key = this.key(i)!;
      if (key !== k) used += key.length + (this.getItem(key)?.length ?? 0);
    }
    if (used > this.quota) throw new DOMException('full', 'QuotaExceededError');
    super.setItem(k, v);
  }
}

const draft = (savedAt: number, size: number) => JSON.stringify({ id: 'x', content: 'd'.repeat(size), savedAt, deleted: false });
const draftKey = (page: string) => `zelvaquip:draft::${page}`;

function guarded(quota: number, budget = 1_000_000) {
  const inner = new SmallStorage(quota);
  const guard = new StorageGuard(inner, budget);
  const said: string[] = [];
  guard.onReport = (m) => said.push(m);
  return { inner, guard, said };
}

describe('the storage guard', () => {
  it('makes room for a preference by removing the oldest drafts, and says so', () => {
    const { inner, guard, said } = guarded(3000);
    inner.setItem(draftKey('a'), draft(300, 800));
    inner.setItem(draftKey('b'), draft(100, 800));
    inner.setItem(draftKey('c'), draft(200, 800));
    guard.setItem('zelvaquip:theme:v2', 'd'.repeat(1900));
    expect([inner.getItem(draftKey('b')), inner.getItem(draftKey('c'))]).toEqual([null, null]);
    expect(inner.getItem(draftKey('a'))).not.toBeNull();
    expect(inner.getItem('zelvaquip:theme:v2')).toHaveLength(1900);
    expect(said).toEqual([draftsRemovedMessage(2)]);
  });

  it('keeps drafts within their share, never removing the one being written', () => {
    const { inner, guard, said } = guarded(100_000, 2500);
    inner.setItem(draftKey('old'), draft(1, 1000));
    inner.setItem(draftKey('mid'), draft(2, 1000));
    guard.setItem(draftKey('own'), draft(3, 1000));
    guard.setItem(draftKey('own'), draft(4, 1600));
    expect(inner.getItem(draftKey('old'))).toBeNull();
    expect(inner.getItem(draftKey('mid'))).toBeNull();
    expect(JSON.parse(inner.getItem(draftKey('own'))!).savedAt).toBe(4);
    expect(said).toEqual([draftsRemovedMessage(1), draftsRemovedMessage(1)]);
  });

  it('reports a storage full of other things once, and the write still fails', () => {
    const { inner, guard, said } = guarded(100);
    inner.setItem('zelvaquip:pins:', 'p'.repeat(80));
    for (let i = 0; i < 3; i++) expect(() => guard.setItem('zelvaquip:syncConfig:v1', 'x'.repeat(40))).toThrow(DOMException);
    expect(said).toEqual([STORAGE_FULL]);
  });

  it('holds reports made before anyone listens', () => {
    const inner = new SmallStorage(10);
    const guard = new StorageGuard(inner);
    expect(() => guard.setItem('k', 'far too long a value')).toThrow();
    const said: string[] = [];
    guard.onReport = (m) => said.push(m);
    expect(said).toEqual([STORAGE_FULL]);
  });
});
