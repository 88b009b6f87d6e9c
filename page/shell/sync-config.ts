import { SYNC_CONFIG_KEY } from './storage-keys';

/**
 * The sync configuration read at start and the scopes formed from it. The two
 * server origins are build settings; the default one is also the update
 * server's origin.
 */
export const DEFAULT_SYNC_ORIGIN = __ZQ_SYNC_ORIGIN__;
export const LEGACY_SYNC_ORIGIN = __ZQ_LEGACY_SYNC_ORIGIN__;

export { SYNC_CONFIG_KEY };

export interface SyncConfig {
  serverUrl: string;
  vaultKey: string;
  token: string;
  email: string;
}

/** Trailing slashes removed, the legacy origin mapped onto the default one. */
export function normalizeOrigin(origin: string): string {
  const trimmed = origin.replace(/\/+$/, '');
  return trimmed === LEGACY_SYNC_ORIGIN ? DEFAULT_SYNC_ORIGIN : trimmed;
}

/** Where notes of an origin are kept: the desktop shell keeps the default server's under its legacy origin. */
export function storageOrigin(origin: string, nativeShell: boolean): string {
  const normalized = normalizeOrigin(origin);
  return nativeShell && normalized === DEFAULT_SYNC_ORIGIN ? LEGACY_SYNC_ORIGIN : normalized;
}

/**
 * Reads the configuration: null when absent or incomplete; throws when the
 * stored value cannot be read (the start then fails rather than opening the
 * wrong vault). A server origin that normalises differently is written back.
 */
export function readSyncConfig(storage: Storage): SyncConfig | null {
  const raw = storage.getItem(SYNC_CONFIG_KEY);
  if (raw == null) return null;
  const value: unknown = JSON.parse(raw);
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new Error('Unreadable sync configuration');
  const v = value as Record<string, unknown>;
  const text = (x: unknown) => (typeof x === 'string' ? x : '');
  const config: SyncConfig = { serverUrl: text(v.serverUrl), vaultKey: text(v.vaultKey), token: text(v.token), email: text(v.email) };
  if (!config.serverUrl || !config.vaultKey || !config.token) return null;
  const normalized = normalizeOrigin(config.serverUrl);
  if (normalized !== config.serverUrl) {
    config.serverUrl = normalized;
    storage.setItem(SYNC_CONFIG_KEY, JSON.stringify({ ...v, serverUrl: normalized }));
  }
  return config;
}

/** "" for the local vault, else ":" and the compact JSON of [storage origin, vault key]. */
export function noteScope(config: SyncConfig | null, nativeShell: boolean): string {
  if (!config) return '';
  return ':' + JSON.stringify([storageOrigin(config.serverUrl, nativeShell), config.vaultKey]);
}

/** "" for the local vault, else ":" and the compact JSON of [storage origin, lower-cased email or vault key]. */
export function preferenceScope(config: SyncConfig | null, nativeShell: boolean): string {
  if (!config) return '';
  return ':' + JSON.stringify([storageOrigin(config.serverUrl, nativeShell), config.email ? config.email.toLowerCase() : config.vaultKey]);
}
