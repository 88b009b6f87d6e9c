/**
 * Build settings of the page, fixed when it is built. Each may be overridden
 * by an environment variable of the same name at build time. The default sync
 * origin is also the update server's origin: keep ZQ_UPDATE_ORIGIN of the
 * native build equal to it.
 */
export const pageBuildSettings = {
  syncOrigin: process.env.ZQ_SYNC_ORIGIN || 'https://sync.zelvaquip.app',
  legacySyncOrigin: process.env.ZQ_LEGACY_SYNC_ORIGIN || 'https://zelvaquip.app',
};

/** Compile-time constants the page reads (declared in page/build-settings.d.ts). */
export function pageDefines(): Record<string, string> {
  return {
    __ZQ_SYNC_ORIGIN__: JSON.stringify(pageBuildSettings.syncOrigin),
    __ZQ_LEGACY_SYNC_ORIGIN__: JSON.stringify(pageBuildSettings.legacySyncOrigin),
  };
}

/**
 * The CSP's connect-src: the page itself, both build sync origins, and any
 * server a user signs in to: every https/wss origin and loopback http/ws (a
 * server on the same machine), and blob: (an image is read back from its
 * page-made URL to be uploaded). Scripts stay restricted to the page's own.
 */
export function connectSources(): string {
  const origins = [pageBuildSettings.syncOrigin, pageBuildSettings.legacySyncOrigin];
  const loopback = ['127.0.0.1', 'localhost'].flatMap((host) => [`http://${host}:*`, `ws://${host}:*`]);
  return ["'self'", ...origins.flatMap((o) => [o, o.replace(/^http/, 'ws')]), 'https:', 'wss:', ...loopback, 'blob:'].join(' ');
}
