/**
 * The operations every image store offers (IndexedDB, memory, a picked
 * folder). The editor stores pasted images through it, the views turn asset
 * paths into displayable URLs, and the sync client moves images by path.
 *
 * Every path argument is checked with isAssetPath before storage is touched:
 * `putAsset` rejects a malformed path, the lookups answer null, and
 * `deleteAsset` does nothing.
 */
export interface AssetStorage {
  /**
   * Stores `data` and resolves with its path: `path` when given (not null),
   * else a new one from assetPathFor(data, fileName). Storing under an
   * existing path replaces the data; a URL already cached for it is kept.
   */
  putAsset(data: Blob, fileName?: string, path?: string | null): Promise<string>;
  /** The URL already made for `path` in this page, else null. Synchronous. */
  getCachedUrl(path: string): string | null;
  /** A displayable URL for `path`, or null when the store has no such asset. */
  resolveAssetUrl(path: string): Promise<string | null>;
  /** Every stored path. */
  listAssets(): Promise<string[]>;
  /** Forgets the asset and revokes its URL, so the old URL stops displaying. */
  deleteAsset(path: string): Promise<void>;
}

/** Page-local URLs for blobs; null where the platform cannot make them. */
export interface ObjectUrls {
  create(data: Blob): string;
  revoke(url: string): void;
}

/** URL.createObjectURL and URL.revokeObjectURL, when the platform has them. */
export function platformObjectUrls(): ObjectUrls | null {
  if (typeof URL === 'undefined' || typeof URL.createObjectURL !== 'function') return null;
  return {
    create: (data) => URL.createObjectURL(data),
    revoke: (url) => URL.revokeObjectURL(url),
  };
}

/** The sentence a store rejects with when asked to store under a malformed path. */
export const INVALID_ASSET_PATH = 'This image path is not allowed.';
