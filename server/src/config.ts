import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// Settings from the environment; nothing else configures the server.

export interface ServerConfig {
  readonly host: string;
  readonly port: number;
  readonly dataDir: string;
  readonly releasesDir: string;
  readonly allowedOrigins: readonly string[];
  /** A postgres:// URL: the notes live in PostgreSQL, shared with other server processes. */
  readonly databaseUrl: string | null;
  /** The built page served at the root; by default the page-dist folder beside the server script. */
  readonly pageDir: string;
}

/** host:port, [v6]:port or a bare port. */
export function parseListen(value: string): { host: string; port: number } {
  const m = /^(?:\[([^\]]+)\]|([^:]*)):(\d{1,5})$/.exec(value) ?? /^()()(\d{1,5})$/.exec(value);
  const port = m ? Number(m[3]) : NaN;
  if (!m || port > 65535) throw new Error(`ZQ_SERVER_LISTEN: expected host:port, got ${JSON.stringify(value)}`);
  return { host: m[1] || m[2] || '127.0.0.1', port };
}

export function readConfig(env: NodeJS.ProcessEnv, cwd: string): ServerConfig {
  const { host, port } = parseListen(env.ZQ_SERVER_LISTEN || '127.0.0.1:8787');
  const dataDir = resolve(cwd, env.ZQ_SERVER_DATA || 'server-data');
  const releasesDir = resolve(cwd, env.ZQ_SERVER_RELEASES || resolve(dataDir, 'releases'));
  const allowedOrigins = (env.ZQ_SERVER_ALLOWED_ORIGINS ?? '')
    .split(/[\s,]+/)
    .map((o) => o.trim().replace(/\/+$/, ''))
    .filter((o) => o.length > 0);
  const databaseUrl = env.ZQ_SERVER_DATABASE_URL?.trim() || null;
  if (databaseUrl !== null && !/^postgres(ql)?:\/\//.test(databaseUrl)) {
    // The value may hold a password; it is not repeated.
    throw new Error('ZQ_SERVER_DATABASE_URL: expected a postgres:// URL');
  }
  const pageDir = resolve(cwd, env.ZQ_SERVER_PAGE || resolve(dirname(fileURLToPath(import.meta.url)), 'page-dist'));
  return { host, port, dataDir, releasesDir, allowedOrigins, databaseUrl, pageDir };
}
