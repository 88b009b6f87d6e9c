import { randomBytes } from 'node:crypto';
import { mkdir, open, readdir, readFile, rename, rm, stat, unlink } from 'node:fs/promises';
import { join } from 'node:path';
import { isAssetName } from './asset-names';

// Images in one folder per vault under the data folder. A file is written to
// a temporary name, flushed and renamed, so a reader or a crash never sees
// half an image. Callers check names with isAssetName before any call here;
// vault ids are the server's own UUIDs.

export class AssetStore {
  constructor(private readonly root: string) {}

  async put(vaultId: string, name: string, data: Buffer): Promise<void> {
    this.check(name);
    const dir = join(this.root, vaultId);
    await mkdir(dir, { recursive: true });
    const tmp = join(dir, `.${name}.${randomBytes(6).toString('hex')}.tmp`);
    try {
      const file = await open(tmp, 'w', 0o600);
      try {
        await file.writeFile(data);
        await file.sync();
      } finally {
        await file.close();
      }
      await rename(tmp, join(dir, name));
    } catch (e) {
      await rm(tmp, { force: true });
      throw e;
    }
    const handle = await open(dir, 'r');
    try {
      await handle.sync();
    } finally {
      await handle.close();
    }
  }

  /** The image's bytes, or null when the vault has no such image. */
  async get(vaultId: string, name: string): Promise<Buffer | null> {
    this.check(name);
    try {
      return await readFile(join(this.root, vaultId, name));
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code === 'ENOENT') return null;
      throw e;
    }
  }

  /** Removes the vault's images that `keep` rejects and that are older than `olderThan`; the count removed. */
  async prune(vaultId: string, keep: (name: string) => boolean, olderThan: number): Promise<number> {
    const dir = join(this.root, vaultId);
    let names: string[];
    try {
      names = await readdir(dir);
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code === 'ENOENT') return 0;
      throw e;
    }
    let pruned = 0;
    for (const name of names) {
      if (!isAssetName(name) || keep(name)) continue;
      const path = join(dir, name);
      const info = await stat(path);
      if (info.mtimeMs >= olderThan) continue;
      await unlink(path);
      pruned++;
    }
    return pruned;
  }

  private check(name: string): void {
    if (!isAssetName(name)) throw new Error('bad asset name');
  }
}
