import { assetPathFor, isAssetPath, platformNaming, type AssetNaming } from './asset-path';
import { INVALID_ASSET_PATH, platformObjectUrls, type AssetStorage, type ObjectUrls } from './asset-storage';

/** Seams of MemoryAssetStore; each defaults to the platform's. */
export interface MemoryAssetStoreOptions {
  urls?: ObjectUrls | null;
  naming?: AssetNaming;
}

/**
 * Images kept in memory for as long as the page runs: the editor's store
 * when it is given none. Paths follow the same naming rule as stored assets.
 * Invariant: every key of the URL map is also a key of the data map.
 */
export class MemoryAssetStore implements AssetStorage {
  private readonly data = new Map<string, Blob>();
  private readonly urlCache = new Map<string, string>();
  private readonly urls: ObjectUrls | null;
  private readonly naming: AssetNaming;

  constructor(options: MemoryAssetStoreOptions = {}) {
    this.urls = options.urls === undefined ? platformObjectUrls() : options.urls;
    this.naming = options.naming ?? platformNaming;
  }

  async putAsset(data: Blob, fileName?: string, path?: string | null): Promise<string> {
    if (path != null && !isAssetPath(path)) throw new Error(INVALID_ASSET_PATH);
    const target = path ?? (await assetPathFor(data, fileName, this.naming));
    this.data.set(target, data);
    this.urlFor(target, data);
    return target;
  }

  getCachedUrl(path: string): string | null {
    return this.urlCache.get(path) ?? null;
  }

  async resolveAssetUrl(path: string): Promise<string | null> {
    if (!isAssetPath(path)) return null;
    const data = this.data.get(path);
    return data ? this.urlFor(path, data) : null;
  }

  async listAssets(): Promise<string[]> {
    return [...this.data.keys()];
  }

  async deleteAsset(path: string): Promise<void> {
    if (!isAssetPath(path)) return;
    const url = this.urlCache.get(path);
    if (url !== undefined) this.urls?.revoke(url);
    this.urlCache.delete(path);
    this.data.delete(path);
  }

  private urlFor(path: string, data: Blob): string | null {
    const cached = this.urlCache.get(path);
    if (cached !== undefined || !this.urls) return cached ?? null;
    const url = this.urls.create(data);
    this.urlCache.set(path, url);
    return url;
  }
}
