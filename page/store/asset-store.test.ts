import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { isAssetPath } from './asset-path';
import { MemoryAssetStore } from './asset-memory-store';
import { ASSET_DATABASE_PREFIX, AssetStore, type AssetRecord } from './asset-store';
import { INVALID_ASSET_PATH, type AssetStorage, type ObjectUrls } from './asset-storage';

/** Object URLs that remember which are live, standing in for the page's. */
class FakeUrls implements ObjectUrls {
  readonly live = new Map<string, Blob>();
  private next = 0;
  create(data: Blob): string {
    const url = `blob:test/${++this.next}`;
    this.live.set(url, data);
    return url;
  }
  revoke(url: string): void {
    this.live.delete(url);
  }
}

const png = (text: string) => new Blob([text], { type: 'image/png' });

interface Subject {
  store: AssetStorage;
  urls: FakeUrls;
}

const subjects: [string, () => Subject][] = [
  ['MemoryAssetStore', () => {
    const urls = new FakeUrls();
    return { store: new MemoryAssetStore({ urls }), urls };
  }],
  ['AssetStore', () => {
    const urls = new FakeUrls();
    return { store: new AssetStore('', { indexedDB: new IDBFactory(), urls }), urls };
  }],
];

describe.each(subjects)('%s', (_name, make) => {
  it('stores identical data once, under its content path', async () => {
    const { store, urls } = make();
    const first = await store.putAsset(png('same'), 'a.png');
    const second = await store.putAsset(png('same'), 'b.png');
    expect(first).toBe(second);
    expect(isAssetPath(first)).toBe(true);
    expect(await store.listAssets()).toEqual([first]);
    expect(urls.live.size).toBe(1);
  });

  it('keeps a given path and makes its URL displayable at once', async () => {
    const { store, urls } = make();
    const data = png('downloaded');
    expect(await store.putAsset(png('null path'), 'n.png', null)).toMatch(/^assets\/[0-9a-f]{16}\.png$/);
    expect(await store.putAsset(data, 'n.png', 'assets/0123456789abcdef.png')).toBe('assets/0123456789abcdef.png');
    const url = store.getCachedUrl('assets/0123456789abcdef.png');
    expect(url).not.toBeNull();
    expect(await (urls.live.get(url!) as Blob).text()).toBe('downloaded');
    expect(await store.resolveAssetUrl('assets/0123456789abcdef.png')).toBe(url);
  });

  it('answers null for unknown paths and revokes on delete', async () => {
    const { store, urls } = make();
    expect(await store.resolveAssetUrl('assets/ffffffffffffffff.png')).toBeNull();
    const path = await store.putAsset(png('gone soon'));
    const url = store.getCachedUrl(path)!;
    await store.deleteAsset(path);
    expect(urls.live.has(url)).toBe(false);
    expect(store.getCachedUrl(path)).toBeNull();
    expect(await store.resolveAssetUrl(path)).toBeNull();
    expect(await store.listAssets()).toEqual([]);
    await store.deleteAsset(path);
  });

  it('refuses malformed paths before touching storage', async () => {
    const { store } = make();
    for (const bad of ['assets/../x.png', 'assets/a/b.png', '../assets/x.png', 'assets/', 'assets/ x']) {
      await expect(store.putAsset(png('x'), undefined, bad)).rejects.toThrow(INVALID_ASSET_PATH);
      expect(await store.resolveAssetUrl(bad)).toBeNull();
      expect(store.getCachedUrl(bad)).toBeNull();
      await store.deleteAsset(bad);
    }
    expect(await store.listAssets()).toEqual([]);
  });
});

describe('AssetStore', () => {
  it('keeps records per scope across connections', async () => {
    const indexedDB = new IDBFactory();
    const urls = new FakeUrls();
    const a = new AssetStore(':["https://s.example","k"]', { indexedDB, urls, now: () => 42 });
    const path = await a.putAsset(new Blob(['gif!'], { type: '' }), 'x.gif');
    a.close();

    const again = new AssetStore(':["https://s.example","k"]', { indexedDB, urls });
    expect(again.getCachedUrl(path)).toBeNull();
    const url = await again.resolveAssetUrl(path);
    expect(await urls.live.get(url!)!.text()).toBe('gif!');
    expect(await new AssetStore('', { indexedDB, urls }).listAssets()).toEqual([]);

    const records = await new Promise<AssetRecord[]>((resolve, reject) => {
      const open = indexedDB.open(`${ASSET_DATABASE_PREFIX}:["https://s.example","k"]`);
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const all = open.result.transaction('assets').objectStore('assets').getAll();
        all.onsuccess = () => resolve(all.result as AssetRecord[]);
      };
    });
    expect(records.map(({ path, mimeType, size, createdAt }) => ({ path, mimeType, size, createdAt }))).toEqual([
      { path, mimeType: 'image/png', size: 4, createdAt: 42 },
    ]);
  });

  it('does not cache a URL for an asset deleted while it was being read', async () => {
    const urls = new FakeUrls();
    const indexedDB = new IDBFactory();
    const path = await new AssetStore('', { indexedDB, urls }).putAsset(png('racy'));
    const store = new AssetStore('', { indexedDB, urls });
    const resolving = store.resolveAssetUrl(path);
    await store.deleteAsset(path);
    expect(await resolving).toBeNull();
    expect(store.getCachedUrl(path)).toBeNull();
  });

  it('rejects when storage cannot open, and tries again on the next call', async () => {
    const real = new IDBFactory();
    let fail = true;
    const flaky = {
      open: (name: string, version?: number) => {
        if (fail) throw new DOMException('denied', 'SecurityError');
        return real.open(name, version);
      },
    } as unknown as IDBFactory;
    const store = new AssetStore('', { indexedDB: flaky, urls: new FakeUrls() });
    await expect(store.listAssets()).rejects.toThrow('Image storage could not be opened. Check browser storage.');
    fail = false;
    expect(await store.listAssets()).toEqual([]);
  });

  it('rejects an aborted save and caches nothing', async () => {
    const real = new IDBFactory();
    // Aborts every read-write transaction right after its request is made,
    // as a full disk or a closing page would.
    const aborting = {
      open: (name: string, version?: number) => {
        const request = real.open(name, version);
        request.addEventListener('success', () => {
          const db = request.result;
          const transaction = db.transaction.bind(db);
          db.transaction = ((stores: string, mode?: IDBTransactionMode) => {
            const tx = transaction(stores, mode);
            if (mode === 'readwrite') queueMicrotask(() => tx.abort());
            return tx;
          }) as IDBDatabase['transaction'];
        });
        return request;
      },
    } as unknown as IDBFactory;
    const urls = new FakeUrls();
    const store = new AssetStore('', { indexedDB: aborting, urls });
    await expect(store.putAsset(png('x'), undefined, 'assets/aaaaaaaaaaaaaaaa.png')).rejects.toThrow('Image save aborted');
    expect(store.getCachedUrl('assets/aaaaaaaaaaaaaaaa.png')).toBeNull();
    expect(urls.live.size).toBe(0);
    expect(await store.listAssets()).toEqual([]);
  });
});
