import type { SyncClientFactory } from '../shell/sync-port';
import type { AssetStorage } from '../store/asset-storage';
import { SyncClient, type NetworkEvents } from './sync-client';

/** The window's "online" and "offline" events. */
export function windowNetwork(win: Window): NetworkEvents {
  return {
    online: () => win.navigator.onLine !== false,
    listen(handler) {
      const online = () => handler(true);
      const offline = () => handler(false);
      win.addEventListener('online', online);
      win.addEventListener('offline', offline);
      return () => {
        win.removeEventListener('online', online);
        win.removeEventListener('offline', offline);
      };
    },
  };
}

/** The page's factory: one client over the store, the scope's images, the window and localStorage. */
export function pageSyncClientFactory(assetsOf: (scope: string) => AssetStorage | null, onCreated?: (client: SyncClient) => void): SyncClientFactory {
  return (store, options, callbacks) => {
    const client = new SyncClient(options, {
      store,
      assets: assetsOf(store.scope),
      callbacks,
      localStorage: window.localStorage,
      network: windowNetwork(window),
    });
    onCreated?.(client);
    return client;
  };
}
