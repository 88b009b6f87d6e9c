import type { IncomingMessage, ServerResponse } from 'node:http';

// Cross-origin access for the desktop page (zelvaquip://app), the server's
// own origin and the configured extra origins. Credentials travel in the
// Authorization header, never in cookies, so no other origin can act for a
// user; the allow-list only decides who may read answers.

export const APP_ORIGIN = 'zelvaquip://app';

export class Cors {
  private readonly allowed: Set<string>;

  constructor(extraOrigins: readonly string[]) {
    this.allowed = new Set([APP_ORIGIN, ...extraOrigins]);
  }

  allows(req: IncomingMessage): boolean {
    const origin = req.headers.origin;
    if (origin === undefined) return true;
    if (this.allowed.has(origin)) return true;
    const host = req.headers.host;
    return host !== undefined && (origin === `http://${host}` || origin === `https://${host}`);
  }

  /** Adds the headers an allowed origin needs; true when the request was a preflight and is answered. */
  apply(req: IncomingMessage, res: ServerResponse): boolean {
    const origin = req.headers.origin;
    const allowed = origin !== undefined && this.allows(req);
    res.setHeader('Vary', 'Origin');
    if (allowed) {
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Access-Control-Max-Age', '600');
    }
    if (req.method !== 'OPTIONS') return false;
    if (allowed) {
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, OPTIONS');
      res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type, X-Zelvaquip-Vault');
      res.writeHead(204);
    } else {
      res.writeHead(403);
    }
    res.end();
    return true;
  }
}
