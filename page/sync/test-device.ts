// Devices for the sync client's tests: each one a browser store in its own
// IndexedDB, an image store, and a SyncClient against the real server that
// the test started. Not part of the page.
import { IDBFactory } from 'fake-indexeddb';
import { register, startServer, type Account, type TestServer } from '../../server/test/harness';
import type { ShellSyncCallbacks } from '../shell/sync-port';
import { MemoryAssetStore } from '../store/asset-memory-store';
import { BrowserNoteStore } from '../store/browser-note-store';
import { createNoteId } from '../store/note-id';
import type { Fetch } from './sync-http';
import { SyncClient } from './sync-client';
import { TrackedNoteStore } from './tracked-note-store';

export { register, startServer, type Account, type TestServer };

export interface Device {
  readonly store: BrowserNoteStore;
  /** The store as the page hands it over, telling the client what changed. */
  readonly tracked: TrackedNoteStore;
  readonly assets: MemoryAssetStore;
  readonly client: SyncClient;
  /** Notes the editor holds unsaved. */
  readonly dirty: Set<string>;
  readonly statuses: [string, string | undefined][];
  readonly changes: string[][];
  readonly logs: string[];
  readonly preferences: unknown[];
  /** Writes a note as the page would (no confirmation), through the tracked store. */
  write(id: string, text: string): Promise<void>;
  text(id: string): Promise<string | null>;
  /** The live notes' texts, sorted. */
  texts(): Promise<string[]>;
  /** A new client over the same store (a reload). */
  reload(options?: DeviceOptions): Device;
}

export interface DeviceOptions {
  fetch?: Fetch;
  localStorage?: Storage | null;
  idb?: IDBFactory;
}

export function newId(): string {
  return createNoteId(Date.now());
}

let deviceCounter = 0;

export function device(server: TestServer | { url: string }, account: Account, options: DeviceOptions = {}, shared?: { store: BrowserNoteStore; assets: MemoryAssetStore }): Device {
  const idb = options.idb ?? new IDBFactory();
  const scope = ':device' + ++deviceCounter;
  const store = shared?.store ?? new BrowserNoteStore(scope, { indexedDB: idb });
  const assets = shared?.assets ?? new MemoryAssetStore();
  const dirty = new Set<string>();
  const statuses: [string, string | undefined][] = [];
  const changes: string[][] = [];
  const logs: string[] = [];
  const preferences: unknown[] = [];
  const callbacks: ShellSyncCallbacks = {
    onStatusChange: (s, m) => void statuses.push([s, m]),
    onRemoteChanges: (ids) => void changes.push(ids),
    isDirty: (id) => dirty.has(id),
    editorText: () => undefined,
    onRemoteCursors: () => undefined,
    onRemoteOp: () => false,
    onPreferences: (p) => void preferences.push(p),
  };
  const tracked = new TrackedNoteStore(store);
  const client = new SyncClient(
    { serverUrl: server.url, vaultKey: account.vaultId, token: account.token, pollIntervalMs: 3_600_000 },
    { store: tracked, assets, callbacks, fetch: options.fetch, localStorage: options.localStorage ?? null, log: (m) => void logs.push(m) },
  );
  const self: Device = {
    store,
    tracked,
    assets,
    client,
    dirty,
    statuses,
    changes,
    logs,
    preferences,
    async write(id, text) {
      await tracked.writeNote(id, text);
    },
    async text(id) {
      return (await store.readNote(id))?.content ?? null;
    },
    async texts() {
      const out: string[] = [];
      for (const s of await store.listNotes()) out.push((await store.readNote(s.id))!.content);
      return out.sort();
    },
    reload(next = {}) {
      return device(server, account, { ...options, ...next }, { store, assets });
    },
  };
  return self;
}

/** The last status a device reported. */
export function lastStatus(d: Device): string {
  const last = d.statuses[d.statuses.length - 1];
  return last ? (last[1] ? `${last[0]}: ${last[1]}` : last[0]) : '';
}
