import { ASSET_PREFIX } from '../store/asset-path';
import { referencedAssetPaths } from '../store/asset-references';
import type { AssetStorage } from '../store/asset-storage';
import type { NoteStore } from '../store/note-store';
import { isOk, readJson, syncHeaders, type SyncServer } from './sync-http';

export interface PruneResult {
  localPruned: number;
  serverPruned: number;
}

export interface AssetSyncHost {
  /** Persists the pending list (the sync state's `pendingAssets`). */
  savePending(paths: string[]): Promise<void>;
  /** Reads the data behind a URL the asset store gave. */
  readUrl(url: string): Promise<Blob>;
}

function assetUrl(server: SyncServer, path: string): string {
  return server.url + '/api/assets/' + encodeURIComponent(path.slice(ASSET_PREFIX.length));
}

/**
 * Images between the asset store and the sync server: uploaded before the
 * note that references them is pushed, fetched before a pulled note is
 * shown, retried across reloads through the pending list. Failures are
 * silent apart from that list: a note is never held back by its images.
 * Invariant: a path is in `uploaded` only while it is known to be both local
 * and on the server in this page load.
 */
export class AssetSync {
  readonly uploaded = new Set<string>();
  readonly pending = new Set<string>();

  constructor(
    private readonly server: SyncServer,
    private readonly assets: AssetStorage | null,
    private readonly host: AssetSyncHost,
  ) {}

  async uploadReferenced(text: string): Promise<void> {
    const paths = referencedAssetPaths(text).filter((p) => !this.uploaded.has(p));
    if (paths.length === 0 || !this.assets) return;
    const before = [...this.pending].join('\n');
    for (const path of paths) await this.uploadOne(path);
    if ([...this.pending].join('\n') !== before) await this.host.savePending([...this.pending]);
  }

  private async uploadOne(path: string): Promise<void> {
    const url = await this.assets?.resolveAssetUrl(path).catch(() => null);
    if (!url) return;
    try {
      const data = await this.host.readUrl(url);
      const headers = syncHeaders(this.server, false);
      headers['Content-Type'] = data.type || 'application/octet-stream';
      const response = await this.server.fetch(assetUrl(this.server, path), { method: 'PUT', headers, body: data });
      if (!isOk(response)) throw new Error('upload refused');
      this.uploaded.add(path);
      this.pending.delete(path);
    } catch {
      this.pending.add(path);
    }
  }

  async retryPending(): Promise<void> {
    if (this.pending.size === 0) return;
    await this.uploadReferenced([...this.pending].map((p) => `![](${p})`).join('\n'));
  }

  async downloadReferenced(text: string): Promise<void> {
    if (!this.assets) return;
    for (const path of referencedAssetPaths(text)) {
      if (this.uploaded.has(path)) continue;
      try {
        if (await this.assets.resolveAssetUrl(path)) {
          this.uploaded.add(path);
          continue;
        }
        const response = await this.server.fetch(assetUrl(this.server, path), { method: 'GET', headers: syncHeaders(this.server, false) });
        if (!isOk(response)) continue;
        // Kept under the note's own path even when the bytes would hash to another name.
        await this.assets.putAsset(await response.blob(), undefined, path);
        this.uploaded.add(path);
      } catch {
        // The next pull or restore tries again.
      }
    }
  }

  /** Deletes local images nothing references (nor pending upload), then asks the server to prune. */
  async pruneOrphans(store: NoteStore): Promise<PruneResult> {
    let localPruned = 0;
    if (this.assets) {
      const stored = await this.assets.listAssets();
      const referenced = new Set<string>();
      for (const summary of await store.listNotes()) {
        const note = await store.readNote(summary.id);
        if (note) for (const p of referencedAssetPaths(note.content)) referenced.add(p);
      }
      for (const entry of (await store.history?.()) ?? []) for (const p of referencedAssetPaths(entry.content)) referenced.add(p);
      for (const path of stored) {
        if (referenced.has(path) || this.pending.has(path)) continue;
        await this.assets.deleteAsset(path);
        this.uploaded.delete(path);
        localPruned++;
      }
    }
    let serverPruned = 0;
    try {
      const response = await this.server.fetch(this.server.url + '/api/assets/prune', { method: 'POST', headers: syncHeaders(this.server, false) });
      if (isOk(response)) {
        const body = await readJson(response);
        const n = typeof body === 'object' && body !== null ? (body as { pruned?: unknown }).pruned : undefined;
        serverPruned = typeof n === 'number' && Number.isSafeInteger(n) && n >= 0 ? n : 0;
      }
    } catch {
      // The server's count stays 0.
    }
    return { localPruned, serverPruned };
  }
}
