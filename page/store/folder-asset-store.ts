// Images of a picked folder: one file per asset in its "assets" subfolder,
// named by the asset path without the "assets/" prefix.
//
// Every path is checked with isAssetPath before the folder is touched: paths
// come from note text, which other programs may have written, and only
// "assets/" plus one plain file name may reach the folder. Operations run one
// at a time, so a lookup never caches a URL for an asset deleted meanwhile.
import { ASSET_PREFIX, assetPathFor, isAssetPath, platformNaming, type AssetNaming } from './asset-path';
import { INVALID_ASSET_PATH, platformObjectUrls, type AssetStorage, type ObjectUrls } from './asset-storage';
import { folderEntries, isNotFound, writeFileData } from './folder-files';
import { SerialQueue } from './serial-queue';

export const ASSETS_FOLDER = 'assets';

/** Seams of FolderAssetStore; each defaults to the platform's. */
export interface FolderAssetStoreOptions {
  urls?: ObjectUrls | null;
  naming?: AssetNaming;
}

export class FolderAssetStore implements AssetStorage {
  /** Asset path → object URL made in this page. */
  private readonly urlCache = new Map<string, string>();
  private readonly queue = new SerialQueue();
  private readonly urls: ObjectUrls | null;
  private readonly naming: AssetNaming;

  constructor(
    private readonly rootDir: FileSystemDirectoryHandle,
    options: FolderAssetStoreOptions = {},
  ) {
    this.urls = options.urls === undefined ? platformObjectUrls() : options.urls;
    this.naming = options.naming ?? platformNaming;
  }

  async putAsset(data: Blob, fileName?: string, path?: string | null): Promise<string> {
    if (path != null && !isAssetPath(path)) throw new Error(INVALID_ASSET_PATH);
    const target = path ?? (await assetPathFor(data, fileName, this.naming));
    return this.queue.run(async () => {
      const dir = await this.rootDir.getDirectoryHandle(ASSETS_FOLDER, { create: true });
      await writeFileData(await dir.getFileHandle(fileNameOf(target), { create: true }), data);
      if (this.urls && !this.urlCache.has(target)) this.urlCache.set(target, this.urls.create(data));
      return target;
    });
  }

  getCachedUrl(path: string): string | null {
    return this.urlCache.get(path) ?? null;
  }

  resolveAssetUrl(path: string): Promise<string | null> {
    const asset = path.replace(/^\/+/, '');
    if (!isAssetPath(asset)) return Promise.resolve(null);
    return this.queue.run(async () => {
      const cached = this.urlCache.get(asset);
      if (cached !== undefined) return cached;
      if (!this.urls) return null;
      try {
        const dir = await this.rootDir.getDirectoryHandle(ASSETS_FOLDER);
        const file = await (await dir.getFileHandle(fileNameOf(asset))).getFile();
        const url = this.urls.create(file);
        this.urlCache.set(asset, url);
        return url;
      } catch {
        return null;
      }
    });
  }

  /** The paths of the files in "assets" that are well-formed asset paths. */
  listAssets(): Promise<string[]> {
    return this.queue.run(async () => {
      let dir: FileSystemDirectoryHandle;
      try {
        dir = await this.rootDir.getDirectoryHandle(ASSETS_FOLDER);
      } catch (error) {
        if (isNotFound(error)) return [];
        throw error;
      }
      const paths: string[] = [];
      for await (const entry of folderEntries(dir)) {
        const path = ASSET_PREFIX + entry.name;
        if (entry.kind === 'file' && isAssetPath(path)) paths.push(path);
      }
      return paths;
    });
  }

  deleteAsset(path: string): Promise<void> {
    if (!isAssetPath(path)) return Promise.resolve();
    return this.queue.run(async () => {
      const url = this.urlCache.get(path);
      if (url !== undefined) {
        this.urls?.revoke(url);
        this.urlCache.delete(path);
      }
      try {
        await (await this.rootDir.getDirectoryHandle(ASSETS_FOLDER)).removeEntry(fileNameOf(path));
      } catch {
        // Nothing to delete, or the folder refused: the asset is simply not there for this page.
      }
    });
  }
}

function fileNameOf(path: string): string {
  return path.slice(ASSET_PREFIX.length);
}
