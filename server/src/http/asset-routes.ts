import { imageType, isAssetName, referencedAssetNames } from '../assets/asset-names';
import { HttpError, MAX_ASSET_BODY, readBody, sendJson } from './request';
import type { AuthorisedExchange, Route } from './context';

// Images per vault. They are served so that a browser can only ever show
// them as images: an allow-listed type, no sniffing, and a policy that
// forbids scripts, plugins and navigation even inside an SVG.

/** Uploads this recent are kept by a prune: their note may not be pushed yet. */
export const PRUNE_GRACE_MS = 24 * 3600_000;
const ASSET_POLICY = "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; sandbox";

function assetName(x: AuthorisedExchange): string {
  let name: string;
  try {
    name = decodeURIComponent(x.url.pathname.slice('/api/assets/'.length));
  } catch {
    throw new HttpError(400, 'Invalid image name.');
  }
  if (!isAssetName(name)) throw new HttpError(400, 'Invalid image name.');
  return name;
}

export const assetRoutes: Route[] = [
  {
    method: 'POST',
    path: '/api/assets/prune',
    guarded: true,
    handle: async (x, s) => {
      const vaultId = x.holder.vaultId;
      // Stored notes only: staged live edits are stored before this reads.
      await s.notes.settled();
      const referenced = new Set<string>();
      await s.notes.forEachText(vaultId, (text) => referencedAssetNames(text, referenced));
      const pruned = await s.assets.prune(vaultId, (name) => referenced.has(name), s.clock.now() - PRUNE_GRACE_MS);
      sendJson(x.res, 200, { pruned });
    },
  },
  {
    method: 'PUT',
    path: '/api/assets/',
    guarded: true,
    handle: async (x, s) => {
      const name = assetName(x);
      const data = await readBody(x.req, MAX_ASSET_BODY);
      if (data.length === 0) throw new HttpError(400, 'Empty image.');
      await s.assets.put(x.holder.vaultId, name, data);
      sendJson(x.res, 200, { ok: true });
    },
  },
  {
    method: 'GET',
    path: '/api/assets/',
    guarded: true,
    handle: async (x, s) => {
      const name = assetName(x);
      const data = await s.assets.get(x.holder.vaultId, name);
      if (!data) throw new HttpError(404, 'Not found.');
      const type = imageType(name);
      x.res.writeHead(200, {
        'Content-Type': type ?? 'application/octet-stream',
        'Content-Length': data.length,
        'Content-Security-Policy': ASSET_POLICY,
        'Cache-Control': 'private, no-cache',
        ...(type ? {} : { 'Content-Disposition': 'attachment' }),
      });
      x.res.end(data);
    },
  },
];
