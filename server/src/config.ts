import { resolve } from 'node:path';

// Settings from the environment; nothing else configures the server.

export interface ServerConfig {
  readonly host: string;
  readonly port: number;
  readonly dataDir: string;
  readonly releasesDir: string;
  readonly allowedOrigins: readonly string[];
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
  return { host, port, dataDir, releasesDir, allowedOrigins };
}
