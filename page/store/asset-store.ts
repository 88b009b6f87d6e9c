import { assetPathFor, isAssetPath, platformNaming, type AssetNaming } from './asset-path';
import { INVALID_ASSET_PATH, platformObjectUrls, type AssetStorage, type ObjectUrls } from './asset-storage';

/** The database of one note scope is this name followed by the scope. */
export const ASSET_DATABASE_PREFIX = 'zelvaquip_assets_v1';
const DATABASE_VERSION = 1;
const STORE = 'assets';

/** One stored image; `path` is the key. */
export interface AssetRecord {
  path: string;
  blob: Blob;
  /** The data's type, "image/png" when it had none. */
  mimeType: string;
  size: number;
  createdAt: number;
}

/** Seams of AssetStore; each defaults to the platform's. */
export interface AssetStoreOptions {
  indexedDB?: IDBFactory;
  urls?: ObjectUrls | null;
  naming?: AssetNaming;
  now?: () => number;
}

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('Image storage request failed.'));
  });
}

function completion(tx: IDBTransaction, abortMessage: string): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    // An error event is always followed by abort; rejecting once, on abort,
    // keeps the transaction's own error as the reason.
    tx.onabort = () => reject(tx.error ?? new Error(abortMessage));
  });
}

/**
 * Images of one note scope in IndexedDB ("zelvaquip_assets_v1" + scope,
 * object store "assets" keyed by path), with a cache of object URLs made in
 * this page. The connection opens on first use and stays open; a failed open
 * rejects that call and the next call tries again.
 *
 * Invariant: a cached URL always belongs to a path whose record was stored
 * and has not been deleted since; calls that await re-check this through a
 * per-path count of deletions.
 */
export class AssetStore implements AssetStorage {
  readonly databaseName: string;
  private readonly factory: IDBFactory | undefined;
  private readonly urls: ObjectUrls | null;
  private readonly naming: AssetNaming;
  private readonly now: () => number;
  private readonly urlCache = new Map<string, string>();
  private readonly deletions = new Map<string, number>();
  private opening: Promise<IDBDatabase> | null = null;

  constructor(scope: string, options: AssetStoreOptions = {}) {
    this.databaseName = ASSET_DATABASE_PREFIX + scope;
    this.factory = options.indexedDB ?? globalThis.indexedDB;
    this.urls = options.urls === undefined ? platformObjectUrls() : options.urls;
    this.naming = options.naming ?? platformNaming;
    this.now = options.now ?? (() => Date.now());
  }

  async putAsset(data: Blob, fileName?: string, path?: string | null): Promise<string> {
    if (path != null && !isAssetPath(path)) throw new Error(INVALID_ASSET_PATH);
    const target = path ?? (await assetPathFor(data, fileName, this.naming));
    const deletions = this.deletionCount(target);
    const record: AssetRecord = {
      path: target,
      blob: data,
      mimeType: data.type || 'image/png',
      size: data.size,
      createdAt: this.now(),
    };
    const db = await this.database();
    const tx = db.transaction(STORE, 'readwrite');
    const done = completion(tx, 'Image save aborted');
    tx.objectStore(STORE).put(record);
    await done;
    if (this.urls && !this.urlCache.has(target) && this.deletionCount(target) === deletions) {
      this.urlCache.set(target, this.urls.create(data));
    }
    return target;
  }

  getCachedUrl(path: string): string | null {
    return this.urlCache.get(path) ?? null;
  }

  async resolveAssetUrl(path: string): Promise<string | null> {
    if (!isAssetPath(path)) return null;
    const cached = this.urlCache.get(path);
    if (cached !== undefined) return cached;
    const deletions = this.deletionCount(path);
    const db = await this.database();
    const tx = db.transaction(STORE, 'readonly');
    const record = (await requestResult(tx.objectStore(STORE).get(path))) as AssetRecord | undefined;
    const raced = this.urlCache.get(path);
    if (raced !== undefined) return raced;
    if (!record?.blob || !this.urls || this.deletionCount(path) !== deletions) return null;
    const url = this.urls.create(record.blob);
    this.urlCache.set(path, url);
    return url;
  }

  async listAssets(): Promise<string[]> {
    const db = await this.database();
    const keys = await requestResult(db.transaction(STORE, 'readonly').objectStore(STORE).getAllKeys());
    return keys.map((key) => String(key));
  }

  async deleteAsset(path: string): Promise<void> {
    if (!isAssetPath(path)) return;
    const url = this.urlCache.get(path);
    if (url !== undefined) {
      this.urls?.revoke(url);
      this.urlCache.delete(path);
    }
    this.deletions.set(path, this.deletionCount(path) + 1);
    const db = await this.database();
    const tx = db.transaction(STORE, 'readwrite');
    const done = completion(tx, 'Image delete aborted');
    tx.objectStore(STORE).delete(path);
    await done;
  }

  /** Closes the connection; a later call opens it again. Cached URLs stay valid. */
  close(): void {
    const opening = this.opening;
    this.opening = null;
    opening?.then((db) => db.close(), () => undefined);
  }

  private deletionCount(path: string): number {
    return this.deletions.get(path) ?? 0;
  }

  private database(): Promise<IDBDatabase> {
    if (!this.opening) {
      const forget = () => {
        if (this.opening === opening) this.opening = null;
      };
      const opening = this.open(forget);
      this.opening = opening;
      opening.catch(forget);
    }
    return this.opening;
  }

  private open(onLost: () => void): Promise<IDBDatabase> {
    const factory = this.factory;
    if (!factory) return Promise.reject(new Error('Image storage is not available in this browser.'));
    return new Promise((resolve, reject) => {
      const failed = (cause: unknown) =>
        reject(new Error('Image storage could not be opened. Check browser storage.', { cause }));
      let request: IDBOpenDBRequest;
      try {
        request = factory.open(this.databaseName, DATABASE_VERSION);
      } catch (error) {
        failed(error);
        return;
      }
      request.onupgradeneeded = () => {
        const db = request.result;
        if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE, { keyPath: 'path' });
      };
      request.onsuccess = () => {
        const db = request.result;
        // Let a newer version or a deletion of the database proceed; the
        // next call reopens.
        db.onversionchange = () => {
          db.close();
          onLost();
        };
        db.onclose = onLost;
        resolve(db);
      };
      request.onerror = () => failed(request.error);
    });
  }
}
