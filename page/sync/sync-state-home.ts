import type { NoteStore } from '../store/note-store';
import { SyncStateStore, type StateStorage } from './sync-state';

/** localStorage as state storage. */
function localStateStorage(storage: Storage): StateStorage {
  return {
    read: async (key) => storage.getItem(key),
    write: async (key, value) => {
      if (value === '') storage.removeItem(key);
      else storage.setItem(key, value);
    },
  };
}

/**
 * The sync state in its home: the note store's sync state where the store
 * has one (a copy an older page left in localStorage moves there on the
 * first save, a damaged one is set aside), localStorage otherwise.
 */
export function openSyncState(key: string, vaultKey: string, store: NoteStore, local: Storage | null): SyncStateStore {
  let storage: StateStorage;
  let leftover: ConstructorParameters<typeof SyncStateStore>[3] = null;
  if (store.readSyncState && store.writeSyncState) {
    storage = { read: (k) => store.readSyncState!(k), write: (k, v) => store.writeSyncState!(k, v) };
    if (store.writeSyncStates) storage.writeMany = (entries) => store.writeSyncStates!(entries);
    if (local) {
      leftover = {
        get: () => local.getItem(key),
        remove: () => local.removeItem(key),
        setAside: (raw) => {
          local.setItem(key + ':damaged', raw);
          local.removeItem(key);
        },
      };
    }
  } else {
    storage = local ? localStateStorage(local) : { read: async () => null, write: async () => undefined };
  }
  return new SyncStateStore(key, vaultKey, storage, leftover);
}
