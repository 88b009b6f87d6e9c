import type { ShellSyncCallbacks, ShellSyncClient } from '../shell/sync-port';
import type { Timers } from '../shell/timers';
import { createNoteId } from '../store/note-id';
import type { Note, NoteStore, Snapshot, StoredNote } from '../store/note-store';
import { noteTitle } from '../store/note-text';
import type { AssetStorage } from '../store/asset-storage';
import { AssetSync, type PruneResult } from './asset-sync';
import { applyFreshPulls } from './fresh-pulls';
import { mergeThreeWay } from './merge';
import { isRevision, parseHistory, parsePullAnswer, parsePushAccepted, parsePushRefused, type RemoteNote } from './server-answers';
import { getJson, isOk, postJson, readJson, type Fetch, type SyncServer } from './sync-http';
import { SyncStateStore, type StateStorage } from './sync-state';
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

/**
 * The live channel's hold on notes (the WebSocket channel plugs in here): a
 * note with an unacknowledged operation belongs to it, and REST leaves it
 * alone until the operations are acknowledged.
 */
export interface LiveChannel {
  isOpen(): boolean;
  busy(id: string): boolean;
  open(): void;
  close(): void;
  /** After an accepted push: tells the other devices. */
  notify(id: string): void;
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
}

type Applied = 'deferred' | 'unchanged' | 'changed';

const STATE_NOT_SAVED = 'Sync state not saved. Check browser storage.';
/** Pulled notes applied at once. */
const APPLY_CONCURRENCY = 16;
/**
 * Every this many passes (and at the first) every note is listed, whatever
 * the tracked store reported: a safety net only, since every page pushes
 * its own writes and the mirror's are reported; listing and reading 10,000
 * notes costs seconds of storage reads.
 */
export const FULL_PASS_EVERY = 50;

/** What one pass carries along. */
interface Pass {
  changed: Set<string>;
  /** The store's pending deletions, read once when first needed. */
  pending: Promise<Map<string, number>> | null;
  /** Notes read as live in this pass's push step. */
  live: Set<string>;
}

class Stopped extends Error {}

function confirmedRevOf(note: Note): number | undefined {
  const c = (note as StoredNote).confirmedRev;
  return isRevision(c) ? c : undefined;
}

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
  /** Conflict copies of notes without a state entry, by note id: [server rev, copy id]. */
  private readonly copies = new Map<string, [number, string]>();
  /** Conflict copies written since the last push step. */
  private readonly freshCopies = new Set<string>();
  /** The live channel, once one is attached. */
  live: LiveChannel | null = null;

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
    const local = deps.localStorage ?? null;
    const store = this.store;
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
    this.state = new SyncStateStore(key, config.vaultKey, storage, leftover);
    this.assetSync = new AssetSync(this.server, deps.assets ?? null, {
      savePending: async () => void (await this.saveState()),
      readUrl: deps.readUrl ?? (async (u) => (await globalThis.fetch(u)).blob()),
    });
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
      this.tracker?.touch([...this.freshCopies]);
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
    const response = await getJson(this.server, '/api/v2/sync?since=' + this.state.lastSeq);
    this.checkRunning();
    if (!isOk(response)) throw new Error('Sync pull failed (' + response.status + ')');
    const answer = parsePullAnswer(await readJson(response));
    if (!answer) throw new Error('Sync pull failed (unreadable answer)');
    for (const skipped of answer.skipped) this.log('Sync: skipped a malformed ' + skipped);
    this.checkRunning();
    if (answer.preferences !== undefined) this.callbacks.onPreferences(answer.preferences);

    // Notes are applied a few at a time: each is its own store transactions,
    // and overlapping them keeps the store busy instead of waiting on each.
    // A note listed twice keeps only its later entry. Notes new to this
    // device go first, many to a store transaction (fresh-pulls.ts).
    const latest = new Map<string, RemoteNote>();
    for (const note of answer.notes) latest.set(note.id, note);
    let deferred = false;
    const queue = await applyFreshPulls([...latest.values()], {
      store: this.store,
      isNew: (id) => !this.state.has(id) && !this.dirty(id),
      dirty: (id) => this.dirty(id),
      download: (text) => this.assetSync.downloadReferenced(text),
      accepted: (note, stored) => {
        this.accepted(note, stored);
        pass.changed.add(note.id);
      },
      checkRunning: () => this.checkRunning(),
    });
    const worker = async (): Promise<void> => {
      for (let note = queue.shift(); note; note = queue.shift()) {
        this.checkRunning();
        if ((await this.applyPulled(pass, note)) === 'deferred') deferred = true;
      }
    };
    await Promise.all(Array.from({ length: Math.min(APPLY_CONCURRENCY, queue.length) }, worker));
    if (!deferred && answer.seq > this.state.lastSeq) this.state.setLastSeq(answer.seq);
    // Conflict copies made above are new notes: pushed in this pass like any other.
    const copies = [...this.freshCopies];
    this.freshCopies.clear();
    for (const id of copies) await this.pushOne(pass, id, null);
    if (local === 'all') {
      await this.pushListed(pass);
      await this.pushDeletions(pass, [...(await this.pendingMap(pass)).keys()]);
    } else {
      for (const id of local) await this.pushOne(pass, id, null);
      await this.pushDeletions(pass, [...local].filter((id) => this.state.has(id)));
    }
    return deferred;
  }

  private async applyPulled(pass: Pass, note: RemoteNote): Promise<Applied> {
    // A note this client already has costs nothing (its own pushes come back this way).
    if (note.rev <= this.state.serverRev(note.id) && !this.dirty(note.id)) return 'unchanged';
    if (note.deletedAt == null && this.state.has(note.id) && (await this.pendingBase(pass, note.id)) === note.rev) {
      // The local deletion stays and is pushed below on top of this revision.
      this.state.set(note.id, note.rev, note.content);
      return 'unchanged';
    }
    const result = await this.applyRemote(note);
    if (result === 'changed') pass.changed.add(note.id);
    return result;
  }

  private pendingMap(pass: Pass): Promise<Map<string, number>> {
    // Shared as a promise: workers applying notes at once read the store once.
    pass.pending ??= (async () => {
      const map = new Map<string, number>();
      for (const d of (await this.store.pendingDeletes?.()) ?? []) map.set(d.id, d.deleteBaseRev);
      return map;
    })();
    return pass.pending;
  }

  /** The base revision of a pending local deletion of the note; read from the store only for a note that is not live here. */
  private async pendingBase(pass: Pass, id: string): Promise<number | undefined> {
    if (!this.store.pendingDeletes) return undefined;
    if (!pass.pending && (await this.store.readNote(id))) return undefined;
    return (await this.pendingMap(pass)).get(id);
  }

  /** Pushes every listed note whose text differs from the server's last text. */
  private async pushListed(pass: Pass): Promise<void> {
    for (const summary of await this.store.listNotes()) await this.pushOne(pass, summary.id, summary.rev);
  }

  /** Pushes the note when its text differs from the server's last text; `listedRev` spares the read of a note known to be synced. */
  private async pushOne(pass: Pass, id: string, listedRev: number | null): Promise<void> {
    this.checkRunning();
    if (listedRev !== null && this.state.syncedLocalRev(id) === listedRev) return;
    if (this.dirty(id)) return;
    const note = await this.store.readNote(id);
    if (note) pass.live.add(id);
    if (!note || this.dirty(id)) return;
    if (this.state.syncedLocalRev(id) === note.rev) return;
    if (this.adopt(note)) pass.changed.add(id);
    const entry = await this.state.get(id);
    if (confirmedRevOf(note) !== undefined || entry?.baseContent === note.content) {
      if (entry?.baseContent === note.content) this.state.markSynced(id, note.rev);
      return;
    }
    await this.push(id, note.content, note.updatedAt, null, note.rev, pass.changed, true);
  }

  private async pushDeletions(pass: Pass, ids: string[]): Promise<void> {
    if (!this.store.pendingDeletes || ids.length === 0) return;
    for (const id of ids) {
      this.checkRunning();
      if (!this.state.has(id) || pass.live.has(id) || (await this.store.readNote(id))) continue;
      // Only a note that reads as absent needs the store's list of deletions.
      const baseRev = (await this.pendingMap(pass)).get(id);
      if (baseRev === undefined || this.state.serverRev(id) !== baseRev) continue;
      const now = this.timers.now();
      await this.push(id, '', now, now, undefined, pass.changed, true);
    }
  }

  // ---- applying one remote note -------------------------------------------

  private async applyRemote(note: RemoteNote): Promise<Applied> {
    const id = note.id;
    if (this.dirty(id)) return 'deferred';
    if (note.rev <= this.state.serverRev(id)) return 'unchanged';
    if (note.deletedAt == null) await this.assetSync.downloadReferenced(note.content);
    const local = await this.store.readNote(id);
    this.checkRunning();
    if (this.dirty(id)) return 'deferred';
    const adopted = local ? this.adopt(local) : false;
    const entry = await this.state.get(id);
    if (entry && note.rev <= entry.serverRev) return adopted ? 'changed' : 'unchanged';

    if (note.deletedAt != null) {
      if (local && local.content !== entry?.baseContent) {
        await this.keepCopy(id, note.rev, local.content);
        if (this.dirty(id)) return 'deferred';
      }
      if (local) {
        if (this.dirty(id)) return 'deferred';
        await this.store.deleteNote(id);
      }
      this.state.remove(id);
      this.copies.delete(id);
      return local ? 'changed' : 'unchanged';
    }
    if (local && local.content === note.content) {
      this.state.set(id, note.rev, note.content, local.rev);
      await this.confirm(id, note.content, note.rev);
      return 'changed';
    }
    if (!local || confirmedRevOf(local) !== undefined || local.content === entry?.baseContent) return this.accept(note);

    const merge = mergeThreeWay(entry?.baseContent ?? '', local.content, note.content);
    if (!merge.hasConflict) {
      if (this.dirty(id)) return 'deferred';
      // Forced: the local text before the merge stays in history.
      await this.store.writeNote(id, merge.merged, true);
      this.state.set(id, note.rev, note.content);
      return 'changed';
    }
    await this.keepCopy(id, note.rev, local.content);
    if (this.dirty(id)) return 'deferred';
    return this.accept(note);
  }

  /**
   * Keeps the local text as a note of its own. A note deferred after its copy
   * was made gets the same copy updated next time, never a second one.
   */
  private async keepCopy(id: string, rev: number, text: string): Promise<void> {
    const known = this.state.copyFor(id, rev) ?? (this.copies.get(id)?.[0] === rev ? this.copies.get(id)?.[1] : undefined);
    const copyId = known ?? this.newId();
    await this.store.writeNote(copyId, text, known !== undefined);
    this.freshCopies.add(copyId);
    if (this.state.has(id)) this.state.rememberCopy(id, rev, copyId);
    else this.copies.set(id, [rev, copyId]);
  }

  private async accept(note: RemoteNote): Promise<Applied> {
    if (this.dirty(note.id)) return 'deferred';
    return this.accepted(note, await this.store.writeNote(note.id, note.content, true, note.rev));
  }

  /** What accepting a pulled note does once it was written (as `record`). */
  private accepted(note: RemoteNote, record: Note): Applied {
    const adopted = this.adopt(record);
    if (!adopted && this.state.serverRev(note.id) < note.rev) {
      this.state.set(note.id, note.rev, note.content, record.content === note.content ? record.rev : undefined);
    }
    this.copies.delete(note.id);
    return 'changed';
  }

  /** Takes in the store's confirmation when it is newer than the entry; true when the state changed. */
  private adopt(note: Note): boolean {
    const confirmed = confirmedRevOf(note);
    if (confirmed === undefined || confirmed <= this.state.serverRev(note.id)) return false;
    this.state.set(note.id, confirmed, note.content, note.rev);
    return true;
  }

  // ---- pushing ---------------------------------------------------------

  private async push(id: string, text: string, updatedAt: number, deletedAt: number | null, localRev: number | undefined, changed: Set<string>, retry: boolean): Promise<void> {
    const baseRev = this.state.serverRev(id);
    if (deletedAt == null) {
      await this.assetSync.uploadReferenced(text);
      this.checkRunning();
      if (this.state.serverRev(id) !== baseRev) return;
    }
    if (this.dirty(id)) return;
    const body = { id, baseRev, title: noteTitle(text), content: text, updatedAt, deletedAt, explicitDelete: deletedAt != null };
    const response = await postJson(this.server, '/api/v2/notes', body);
    this.checkRunning();
    if (response.status === 200) {
      const rev = parsePushAccepted(await readJson(response));
      if (rev == null) throw new Error('Sync push failed (unreadable answer)');
      if (deletedAt != null) {
        this.state.remove(id);
      } else if (rev > this.state.serverRev(id)) {
        this.state.set(id, rev, text, localRev);
        await this.confirm(id, text, rev);
      }
      this.live?.notify(id);
      return;
    }
    if (response.status === 409) {
      const remote = parsePushRefused(await readJson(response), id);
      if (!remote) throw new Error('Sync push failed (unreadable answer)');
      if ((await this.applyRemote(remote)) !== 'changed') return;
      changed.add(id);
      if (!retry) return;
      const again = await this.store.readNote(id);
      if (!again || this.dirty(id)) return;
      const entry = await this.state.get(id);
      if (entry && again.content !== entry.baseContent) await this.push(id, again.content, again.updatedAt, null, again.rev, changed, false);
      return;
    }
    throw new Error('Sync push failed (' + response.status + ')');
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
