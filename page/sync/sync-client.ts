import type { ShellSyncCallbacks, ShellSyncClient } from '../shell/sync-port';
import type { Timers } from '../shell/timers';
import { createNoteId } from '../store/note-id';
import type { Note, NoteStore, Snapshot } from '../store/note-store';
import type { AssetStorage } from '../store/asset-storage';
import { AssetSync, type PruneResult } from './asset-sync';
import { LiveChannel } from './live-channel';
import { defaultSocketFactory, type SocketFactory } from './live-socket';
import type { TextOperation } from './operation';
import { confirmedRevOf, RemoteApplier } from './remote-apply';
import { parseHistory } from './server-answers';
import { getJson, isOk, postJson, readJson, type Fetch, type SyncServer } from './sync-http';
import { Stopped, SyncPass, type Pass } from './sync-pass';
import type { SyncStateStore } from './sync-state';
import { openSyncState } from './sync-state-home';
import { TrackedNoteStore, type LocalChanges } from './tracked-note-store';

export type SyncStatus = 'disconnected' | 'syncing' | 'synced' | 'offline' | 'error';

export interface SyncClientConfig {
  serverUrl: string;
  /** Origin that names the stored state; `serverUrl` when absent. */
  storageOrigin?: string;
  vaultKey: string;
  token?: string;
  pollIntervalMs?: number;
}

/** The window's network events and state; absent in tests that have no window. */
export interface NetworkEvents {
  online(): boolean;
  listen(handler: (online: boolean) => void): () => void;
}

export interface SyncClientDeps {
  store: NoteStore;
  assets?: AssetStorage | null;
  callbacks: ShellSyncCallbacks;
  fetch?: Fetch;
  /** localStorage: the state's home for a store without sync state, and where older pages left it. */
  localStorage?: Storage | null;
  timers?: Timers;
  network?: NetworkEvents | null;
  newId?: () => string;
  /** One line of the console. */
  log?: (message: string) => void;
  readUrl?: (url: string) => Promise<Blob>;
  /** Opens the live channel's sockets; null turns the channel off. The page's WebSocket when absent. */
  createSocket?: SocketFactory | null;
}

const STATE_NOT_SAVED = 'Sync state not saved. Check browser storage.';
/**
 * Every this many passes (and at the first) every note is listed, whatever
 * the tracked store reported: a safety net only, since every page pushes
 * its own writes and the mirror's are reported; listing and reading 10,000
 * notes costs seconds of storage reads.
 */
export const FULL_PASS_EVERY = 50;

/**
 * Keeps one account's notes in step with the sync server: pull since the
 * last sequence number, apply (merging with unsynced edits, or keeping a
 * conflict copy), push what differs from the server's last text, push
 * deletions, report a status.
 * Invariants: at most one pass runs (one more may be queued through
 * `notifyPending`); a note that is dirty in the editor or busy on the live
 * channel is never overwritten, pushed or deleted; `lastSeq` never passes a
 * deferred change; after `stop` nothing of this client acts any more.
 */
export class SyncClient implements ShellSyncClient {
  readonly clientId: string;
  private status: SyncStatus = 'disconnected';
  private statusMessage: string | undefined;
  private stopped = true;
  notifyPending = false;
  private timer: unknown = null;
  private unlisten: (() => void) | null = null;
  private loading: Promise<void> | null = null;
  private readonly server: SyncServer;
  private readonly state: SyncStateStore;
  readonly assetSync: AssetSync;
  private readonly store: NoteStore;
  /** Tells which notes the page changed; absent, every pass looks at every note. */
  private readonly tracker: TrackedNoteStore | null;
  private passes = 0;
  private readonly callbacks: ShellSyncCallbacks;
  private readonly timers: Timers;
  private readonly pollMs: number;
  private readonly newId: () => string;
  private readonly log: (message: string) => void;
  private readonly applier: RemoteApplier;
  private readonly steps: SyncPass;
  /** The live channel; none where sockets cannot be opened. */
  readonly live: LiveChannel | null = null;

  constructor(
    config: SyncClientConfig,
    private readonly deps: SyncClientDeps,
  ) {
    const url = config.serverUrl.replace(/\/+$/, '');
    this.server = { url, vaultKey: config.vaultKey, token: config.token, fetch: deps.fetch ?? ((input, init) => globalThis.fetch(input, init)) };
    // The client's own writes go past the tracker: they need no second look.
    this.tracker = deps.store instanceof TrackedNoteStore ? deps.store : null;
    this.store = this.tracker ? this.tracker.inner : deps.store;
    this.callbacks = deps.callbacks;
    this.timers = deps.timers ?? { now: () => Date.now(), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };
    this.pollMs = config.pollIntervalMs ?? 15_000;
    this.newId = deps.newId ?? (() => createNoteId(this.timers.now()));
    this.log = deps.log ?? ((message) => console.warn(message));
    this.clientId = Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
    const key = 'zelvaquip:syncState:v2:' + (config.storageOrigin ?? url) + ':' + config.vaultKey;
    this.state = openSyncState(key, config.vaultKey, this.store, deps.localStorage ?? null);
    this.assetSync = new AssetSync(this.server, deps.assets ?? null, {
      savePending: async () => void (await this.saveState()),
      readUrl: deps.readUrl ?? (async (u) => (await globalThis.fetch(u)).blob()),
    });
    const host = {
      server: this.server,
      store: this.store,
      state: this.state,
      assetSync: this.assetSync,
      newId: () => this.newId(),
      now: () => this.timers.now(),
      log: (message: string) => this.log(message),
      onPreferences: (preferences: unknown) => this.callbacks.onPreferences(preferences),
      dirty: (id: string) => this.dirty(id),
      checkRunning: () => this.checkRunning(),
      confirm: (id: string, text: string, rev: number) => this.confirm(id, text, rev),
      pushed: (id: string) => this.live?.notify(id),
    };
    this.applier = new RemoteApplier(host);
    this.steps = new SyncPass({ ...host, applier: this.applier });
    const createSocket = deps.createSocket === undefined ? defaultSocketFactory() : deps.createSocket;
    if (createSocket) {
      const callbacks = this.callbacks;
      this.live = new LiveChannel({
        server: this.server,
        clientId: this.clientId,
        state: this.state,
        assetSync: this.assetSync,
        timers: this.timers,
        createSocket,
        editorText: (id) => callbacks.editorText(id),
        isDirty: (id) => callbacks.isDirty(id),
        onRemoteOp: callbacks.onRemoteOp ? (id, op, expected) => callbacks.onRemoteOp(id, op, expected) : undefined,
        onRemoteCursors: (list) => callbacks.onRemoteCursors(list),
        confirm: (id, text, rev) => this.confirm(id, text, rev),
        syncNow: () => (this.stopped ? Promise.resolve() : this.syncNow()),
        syncAgain: () => this.syncAgain(),
        uploadFailed: () => this.setStatus('error', 'Image upload failed'),
      });
    }
  }

  // ---- lifecycle -------------------------------------------------------

  start(): void {
    this.stop();
    this.stopped = false;
    this.unlisten = this.deps.network?.listen((online) => this.onNetwork(online)) ?? null;
    void this.syncNow().then(() => {
      if (!this.stopped) this.live?.open();
    });
    this.schedulePoll();
  }

  stop(): void {
    this.stopped = true;
    this.generation++;
    this.notifyPending = false;
    this.unlisten?.();
    this.unlisten = null;
    if (this.timer != null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.live?.close();
    this.setStatus('disconnected');
  }

  private schedulePoll(): void {
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      if (this.stopped) return;
      void this.syncNow();
      this.schedulePoll();
    }, this.pollMs);
  }

  private onNetwork(online: boolean): void {
    if (this.stopped) return;
    if (!online) {
      // A socket the network no longer carries would swallow edits until
      // its close is noticed: closed now, reopened by the "online" event.
      this.live?.pause();
      this.setStatus('offline');
      return;
    }
    void this.syncNow().then(() => {
      if (!this.stopped && !this.live?.isOpen()) this.live?.open();
    });
  }

  getStatus(): SyncStatus {
    return this.status;
  }

  private readonly statusListeners = new Set<(status: SyncStatus, message?: string) => void>();

  /** Another listener of status changes (the account pane); gives the call that removes it. */
  onStatus(listener: (status: SyncStatus, message?: string) => void): () => void {
    this.statusListeners.add(listener);
    listener(this.status, this.statusMessage);
    return () => this.statusListeners.delete(listener);
  }

  private setStatus(status: SyncStatus, message?: string): void {
    if (status === this.status && message === this.statusMessage) return;
    this.status = status;
    this.statusMessage = message;
    this.callbacks.onStatusChange(status, message);
    for (const listener of this.statusListeners) listener(status, message);
  }

  isLive(): boolean {
    return this.live?.isOpen() ?? false;
  }

  sendLocalOp(id: string, operation: TextOperation): void {
    if (!this.stopped) this.live?.sendLocalOp(id, operation);
  }

  sendPresence(id: string, line: number, col: number, mode: string): void {
    if (!this.stopped) this.live?.sendPresence(id, line, col, mode);
  }

  /** A pass now, or exactly one more after the running one (the server said its data changed). */
  private syncAgain(): void {
    if (this.stopped) return;
    if (this.running) this.notifyPending = true;
    else void this.syncNow();
  }

  private busy(id: string): boolean {
    return this.live?.busy(id) ?? false;
  }

  private dirty(id: string): boolean {
    return this.busy(id) || this.callbacks.isDirty(id);
  }

  /** Raised by every `stop`: a pass that began before it ends at its next step. */
  private generation = 0;
  private passGeneration = 0;

  private checkRunning(): void {
    if (this.generation !== this.passGeneration) throw new Stopped();
  }

  // ---- the pass ----------------------------------------------------------

  private running: Promise<void> | null = null;

  /** One pull/push pass; while one runs, starts none and completes with that one. */
  syncNow(): Promise<void> {
    if (this.running) return this.running;
    this.running = this.runPass().finally(() => {
      this.running = null;
      if (this.notifyPending && !this.stopped) {
        this.notifyPending = false;
        void this.syncNow();
      }
    });
    return this.running;
  }

  private async runPass(): Promise<void> {
    this.passGeneration = this.generation;
    const changed = new Set<string>();
    this.setStatus('syncing');
    let local: LocalChanges = this.tracker ? this.tracker.drain() : 'all';
    if (this.passes++ % FULL_PASS_EVERY === 0) local = 'all';
    try {
      const deferred = await this.pass({ changed, pending: null, live: new Set() }, local);
      if (await this.saveState()) {
        const damaged = this.takeDamaged();
        this.setStatus(deferred ? 'syncing' : 'synced', damaged ?? undefined);
      }
    } catch (error) {
      // What this pass was to look at is looked at by the next one.
      if (local === 'all') this.tracker?.touchAll();
      else this.tracker?.touch([...local]);
      this.tracker?.touch([...this.applier.freshCopies]);
      if (!(error instanceof Stopped)) {
        const offline = this.deps.network ? !this.deps.network.online() : false;
        if (offline) this.setStatus('offline');
        else this.setStatus('error', error instanceof Error && error.message ? error.message : 'Sync failed');
      }
    } finally {
      if (changed.size > 0 && this.passGeneration === this.generation) this.callbacks.onRemoteChanges([...changed]);
    }
  }

  private takeDamaged(): string | null {
    const damaged = this.state.damaged;
    if (damaged) {
      this.state.damaged = null;
      this.log('Sync: ' + damaged);
    }
    return damaged;
  }

  private ensureLoaded(): Promise<void> {
    if (this.state.loaded) return Promise.resolve();
    this.loading ??= this.state.load().then(
      () => {
        for (const path of this.state.pendingAssets) this.assetSync.pending.add(path);
        this.state.takeFullPull();
      },
      (error: unknown) => {
        this.loading = null;
        throw error;
      },
    );
    return this.loading;
  }

  /** Pull, apply, push; true when a note was deferred. */
  private async pass(pass: Pass, local: LocalChanges): Promise<boolean> {
    await this.ensureLoaded();
    this.checkRunning();
    await this.assetSync.retryPending();
    this.checkRunning();
    return this.steps.run(pass, local);
  }

  // ---- confirmations ---------------------------------------------------

  /** Records in the store that its text is the server's; without `confirmNote` the state is saved instead. */
  private async confirm(id: string, text: string, rev: number): Promise<void> {
    if (this.store.confirmNote) {
      try {
        await this.store.confirmNote(id, text, rev);
        return;
      } catch {
        // Falls back to saving the state, which records the same.
      }
    }
    await this.saveState();
  }

  confirmedRevision(id: string, text: string): number | undefined {
    if (this.busy(id)) return undefined;
    const base = this.state.cachedBase(id);
    if (base === undefined) {
      // Loaded for the next save; this one simply goes unconfirmed.
      if (this.state.has(id)) void this.state.get(id).catch(() => undefined);
      return undefined;
    }
    return base === text ? this.state.serverRev(id) : undefined;
  }

  hasSyncedNote(id: string): boolean {
    return this.state.has(id);
  }

  async editorSaved(note: Note): Promise<void> {
    const rev = this.confirmedRevision(note.id, note.content);
    if (rev === undefined) return;
    this.state.markSynced(note.id, note.rev);
    if (rev !== confirmedRevOf(note)) await this.confirm(note.id, note.content, rev);
  }

  /** Saves what changed of the state; false (and status "error") when storage failed. */
  async saveState(): Promise<boolean> {
    if (!this.state.loaded) return false;
    this.state.setPendingAssets([...this.assetSync.pending]);
    try {
      await this.state.save((id) => this.dirty(id));
      return true;
    } catch {
      this.setStatus('error', STATE_NOT_SAVED);
      return false;
    }
  }

  // ---- user actions ----------------------------------------------------

  async deleteNote(id: string): Promise<void> {
    if (this.busy(id)) throw new Error('Wait for sync before deleting');
    // The base revision must come from the loaded state, or the deletion would never be pushed.
    await this.ensureLoaded();
    await this.store.deleteNote(id, this.state.has(id) ? this.state.serverRev(id) : undefined);
    this.tracker?.touch([id]);
    void this.syncNow();
  }

  async history(): Promise<Snapshot[]> {
    const fail = () => new Error('Cloud history unavailable');
    const response = await getJson(this.server, '/api/v2/sync?history=1').catch(() => {
      throw fail();
    });
    if (!isOk(response)) throw fail();
    const entries = parseHistory(await readJson(response));
    if (!entries) throw fail();
    return entries;
  }

  async savePreferences(values: Record<string, unknown>, seed: boolean): Promise<unknown> {
    const response = await postJson(this.server, '/api/preferences', { ...values, seed }, true);
    if (!isOk(response)) throw new Error('Preferences sync failed (' + response.status + ')');
    return readJson(response);
  }

  pruneOrphanAssets(): Promise<PruneResult> {
    return this.assetSync.pruneOrphans(this.store);
  }

  downloadReferencedAssets(text: string): Promise<void> {
    return this.assetSync.downloadReferenced(text);
  }
}
