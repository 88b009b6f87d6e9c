import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Logger } from '../log';
import { handlePageRequest } from '../page-files';
import { handleReleaseRequest } from '../releases';
import { assetRoutes } from './asset-routes';
import { authRoutes } from './auth-routes';
import type { AuthorisedExchange, Exchange, Route, Services } from './context';
import type { Cors } from './cors';
import { noteRoutes } from './note-routes';
import { preferenceRoutes } from './preference-routes';
import { HttpError, sendJson } from './request';

// Dispatches every HTTP request: CORS, the token and vault checks of guarded
// routes, one log line, and errors turned into {error} answers. A handler's
// failure never escapes: the client gets a status, the process keeps going.

const ROUTES: readonly Route[] = [...authRoutes, ...noteRoutes, ...preferenceRoutes, ...assetRoutes];

function findRoute(method: string, path: string): Route | 'method' | null {
  let pathMatched = false;
  for (const r of ROUTES) {
    const matches = r.path.endsWith('/') ? path.startsWith(r.path) && path.length > r.path.length : path === r.path;
    if (!matches) continue;
    if (r.method === method) return r;
    pathMatched = true;
  }
  return pathMatched ? 'method' : null;
}

function bearer(req: IncomingMessage): string {
  const header = req.headers.authorization;
  if (typeof header !== 'string' || !header.startsWith('Bearer ')) return '';
  return header.slice(7).trim();
}

export interface RouterOptions {
  readonly services: Services;
  readonly cors: Cors;
  readonly log: Logger;
  readonly releasesDir: string;
  /** The built page, served at the root (see page-files.ts). */
  readonly pageDir?: string;
  readonly healthy: () => Promise<boolean>;
}

export function createRouter(o: RouterOptions): (req: IncomingMessage, res: ServerResponse) => void {
  const { services, cors, log } = o;

  async function authorise(x: Exchange): Promise<AuthorisedExchange> {
    const token = bearer(x.req);
    const holder = token ? await services.accounts.authenticate(token) : null;
    if (!holder) throw new HttpError(401, 'Sign in again.');
    // Revealing nothing about other vaults: a wrong or missing header is the
    // same 403 whether or not that vault exists.
    if (x.req.headers['x-zelvaquip-vault'] !== holder.vaultId) throw new HttpError(403, 'Forbidden.');
    return { ...x, token, holder };
  }

  async function dispatch(x: Exchange): Promise<void> {
    const { req, res, url } = x;
    res.setHeader('X-Content-Type-Options', 'nosniff');
    if (cors.apply(req, res)) return;
    if (url.pathname === '/healthz' && req.method === 'GET') {
      const ok = await o.healthy();
      res.writeHead(ok ? 200 : 503, { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' });
      res.end(ok ? 'ok\n' : 'unavailable\n');
      return;
    }
    const route = findRoute(req.method ?? '', url.pathname);
    if (route === 'method') throw new HttpError(405, 'Method not allowed.');
    if (route) {
      if (route.guarded) await route.handle(await authorise(x), services);
      else await route.handle(x, services);
      return;
    }
    if (await handleReleaseRequest(req, res, url, o.releasesDir)) return;
    if (o.pageDir && (await handlePageRequest(req, res, url, o.pageDir))) return;
    throw new HttpError(404, 'Not found.');
  }

  return (req, res) => {
    const started = performance.now();
    let url: URL;
    try {
      url = new URL(req.url ?? '/', 'http://server.invalid');
    } catch {
      url = new URL('http://server.invalid/');
    }
    const x: Exchange = { req, res, url, address: req.socket.remoteAddress ?? '' };
    res.on('finish', () => {
      // The path only: query strings may carry tickets.
      log.info('http', {
        method: req.method,
        path: url.pathname.length > 200 ? url.pathname.slice(0, 200) + '…' : url.pathname,
        status: res.statusCode,
        ms: Math.round((performance.now() - started) * 10) / 10,
      });
    });
    dispatch(x).catch((e: unknown) => {
      const status = e instanceof HttpError ? e.status : 500;
      if (status === 500) log.info('http error', { path: url.pathname, error: e instanceof Error ? e.message.slice(0, 200) : 'unknown' });
      if (res.headersSent) {
        res.destroy();
        return;
      }
      sendJson(res, status, { error: e instanceof HttpError ? e.message : 'Server error.' });
    });
  };
}
