/**
 * Serves the built page (the folder `vite build` writes) at the server's
 * root, so a browser can use the app from the server it syncs with:
 *
 *   GET /                   index.html
 *   GET /<path>             a file of the page, e.g. /assets/main-1a2b3c.js
 *
 * Every answer carries the page's own Content-Security-Policy, read from the
 * meta element of its index.html: the policy a browser enforces is the one
 * the desktop window enforces, never a second one to keep in step. Paths
 * from the URL are checked against a strict pattern before any file name is
 * built, and only plain files inside the folder are sent (readInside).
 */
import type { IncomingMessage, ServerResponse } from 'node:http';
import { extname } from 'node:path';
import { readInside } from './releases';

/** Up to four folders deep; no element begins with a dot. */
const PAGE_PATH = /^(?:[0-9A-Za-z_][0-9A-Za-z._-]{0,127}\/){0,4}[0-9A-Za-z_][0-9A-Za-z._-]{0,127}$/;
const FILE_LIMIT = 32 * 1024 * 1024;
const CSP_META = /<meta\s+http-equiv="Content-Security-Policy"\s+content="([^"]*)"/i;

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.txt': 'text/plain; charset=utf-8',
  '.wasm': 'application/wasm',
};

/** The policy in the page's meta element, or null when it has none. */
export function pagePolicy(indexHtml: string): string | null {
  const found = CSP_META.exec(indexHtml);
  return found ? found[1].replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&') : null;
}

/**
 * Answers GET and HEAD of the page's files from pageDir; resolves false,
 * without touching res, for other methods and for paths that name no file
 * of the page, so the caller answers them as before.
 */
export async function handlePageRequest(req: IncomingMessage, res: ServerResponse, url: URL, pageDir: string): Promise<boolean> {
  if (req.method !== 'GET' && req.method !== 'HEAD') return false;
  const relative = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
  const type = TYPES[extname(relative).toLowerCase()];
  if (!type || !PAGE_PATH.test(relative) || relative.includes('..')) return false;
  const bytes = await readInside(pageDir, relative, FILE_LIMIT);
  if (!bytes) return false;
  // A page without its policy is not sent: the browser would run it unrestricted.
  const index = relative === 'index.html' ? bytes : await readInside(pageDir, 'index.html', FILE_LIMIT);
  const policy = index ? pagePolicy(index.toString('utf8')) : null;
  if (!policy) return false;
  // Vite names every file under assets/ by a hash of its content.
  const cache = relative.startsWith('assets/') ? 'public, max-age=31536000, immutable' : 'no-cache';
  res.writeHead(200, {
    'Content-Type': type,
    'Content-Length': String(bytes.length),
    'Content-Security-Policy': policy,
    'Cache-Control': cache,
    'X-Content-Type-Options': 'nosniff',
  });
  res.end(req.method === 'HEAD' ? undefined : bytes);
  return true;
}
