/**
 * Serves the page releases that `zelvaquip-release publish` writes into a
 * releases folder, so a self-hosted sync server is also its update server:
 *
 *   GET /api/updates              release.json: {targets, assets, changes}
 *   GET /updates/<target>.json    the signed manifest of a target
 *   GET /updates/<sha256>.zip     an archive, named by its digest
 *
 * Names from the URL are checked against strict patterns before any path is
 * built, files must be plain files inside the folder (no links), and each is
 * capped at the size the app accepts. The app verifies every byte itself;
 * this module only keeps the server from answering with anything else.
 */
import { lstat, readFile, realpath } from 'node:fs/promises';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { join, sep } from 'node:path';

const TARGET = /^[0-9A-Za-z][0-9A-Za-z._+-]{0,63}$/;
const DIGEST = /^[0-9a-f]{64}$/;
const MANIFEST_LIMIT = 4096;
const ARCHIVE_LIMIT = 16 * 1024 * 1024;
const INFO_LIMIT = 256 * 1024;

interface Resource {
  file: string;
  type: string;
  limit: number;
  /** Immutable content (an archive named by its digest) may be cached for good. */
  immutable: boolean;
}

function resourceFor(pathname: string): Resource | null | undefined {
  if (pathname === '/api/updates') {
    return { file: 'release.json', type: 'application/json; charset=utf-8', limit: INFO_LIMIT, immutable: false };
  }
  if (!pathname.startsWith('/updates/')) return undefined;
  const name = pathname.slice('/updates/'.length);
  if (name.endsWith('.zip')) {
    const digest = name.slice(0, -4);
    if (!DIGEST.test(digest)) return null;
    return { file: join('updates', `${digest}.zip`), type: 'application/zip', limit: ARCHIVE_LIMIT, immutable: true };
  }
  if (name.endsWith('.json')) {
    const target = name.slice(0, -5);
    if (!TARGET.test(target) || target.includes('..')) return null;
    return { file: join('updates', `${target}.json`), type: 'application/json; charset=utf-8', limit: MANIFEST_LIMIT, immutable: false };
  }
  return null;
}

function answer(res: ServerResponse, status: number, headers: Record<string, string>, body: Buffer | string, head: boolean): void {
  const bytes = typeof body === 'string' ? Buffer.from(body) : body;
  res.writeHead(status, { ...headers, 'Content-Length': String(bytes.length), 'X-Content-Type-Options': 'nosniff' });
  res.end(head ? undefined : bytes);
}

/** The bytes of a plain file inside dir, or null when there is none (or it is too large). */
export async function readInside(dir: string, relative: string, limit: number): Promise<Buffer | null> {
  try {
    const root = await realpath(dir);
    const path = join(root, relative);
    const info = await lstat(path);
    if (!info.isFile() || info.size > limit) return null;
    // A folder on the way that is a link to elsewhere is outside too.
    const real = await realpath(path);
    if (!real.startsWith(root + sep)) return null;
    const bytes = await readFile(real);
    return bytes.length > limit ? null : bytes;
  } catch {
    return null;
  }
}

/**
 * Answers the release paths from releasesDir; resolves false, without
 * touching res, for every other path.
 */
export async function handleReleaseRequest(req: IncomingMessage, res: ServerResponse, url: URL, releasesDir: string): Promise<boolean> {
  const resource = resourceFor(url.pathname);
  if (resource === undefined) return false;
  const head = req.method === 'HEAD';
  // The page asks for release notes from another origin inside the desktop
  // shell; nothing here depends on credentials.
  const common = { 'Access-Control-Allow-Origin': '*' };
  if (req.method === 'OPTIONS') {
    answer(res, 204, { ...common, 'Access-Control-Allow-Methods': 'GET, HEAD', 'Access-Control-Max-Age': '600' }, '', true);
    return true;
  }
  if (req.method !== 'GET' && !head) {
    answer(res, 405, { ...common, Allow: 'GET, HEAD', 'Content-Type': 'text/plain; charset=utf-8' }, 'Method not allowed\n', false);
    return true;
  }
  const bytes = resource ? await readInside(releasesDir, resource.file, resource.limit) : null;
  if (!resource || !bytes) {
    answer(res, 404, { ...common, 'Cache-Control': 'no-store', 'Content-Type': 'text/plain; charset=utf-8' }, 'Not found\n', head);
    return true;
  }
  const cache = resource.immutable ? 'public, max-age=31536000, immutable' : 'no-store';
  answer(res, 200, { ...common, 'Cache-Control': cache, 'Content-Type': resource.type }, bytes, head);
  return true;
}
