import type { NoteStore } from '../store/note-store';
import { noteTitle } from '../store/note-text';
import type { AssetSync } from './asset-sync';
import { applyFreshPulls } from './fresh-pulls';
import { confirmedRevOf, type Applied, type RemoteApplier } from './remote-apply';
import { parsePullAnswer, parsePushAccepted, parsePushRefused, type RemoteNote } from './server-answers';
import { getJson, isOk, postJson, readJson, type SyncServer } from './sync-http';
import type { SyncStateStore } from './sync-state';
import type { LocalChanges } from './tracked-note-store';

/** Pulled notes applied at once. */
const APPLY_CONCURRENCY = 16;

/** Thrown at the next step of a pass once the client was stopped. */
export class Stopped extends Error {}

/** What one pass carries along. */
export interface Pass {
  changed: Set<string>;
  /** The store's pending deletions, read once when first needed. */
  pending: Promise<Map<string, number>> | null;
  /** Notes read as live in this pass's push step. */
  live: Set<string>;
}

export interface SyncPassHost {
  readonly server: SyncServer;
  readonly store: NoteStore;
  readonly state: SyncStateStore;
  readonly assetSync: AssetSync;
  readonly applier: RemoteApplier;
  now(): number;
  log(message: string): void;
  onPreferences(preferences: unknown): void;
  /** Busy on the live channel or unsaved in the editor: never overwritten or pushed. */
  dirty(id: string): boolean;
  checkRunning(): void;
  confirm(id: string, text: string, rev: number): Promise<void>;
  /** After an accepted push: tells the other devices over the live channel. */
  pushed(id: string): void;
}

/**
 * The steps of one REST pass: pull since `lastSeq`, apply what came, push
 * what differs from the server's last text, push deletions.
 * Invariants: `lastSeq` never passes a deferred change; a note pushed gets
 * at most one retry after a 409; a dirty note is neither pushed nor deleted.
 */
export class SyncPass {
  constructor(private readonly host: SyncPassHost) {}

  /** Pull, apply, push; true when a note was deferred. */
  async run(pass: Pass, local: LocalChanges): Promise<boolean> {
    const { host } = this;
    const { state } = host;
    const response = await getJson(host.server, '/api/v2/sync?since=' + state.lastSeq);
    host.checkRunning();
    if (!isOk(response)) throw new Error('Sync pull failed (' + response.status + ')');
    const answer = parsePullAnswer(await readJson(response));
    if (!answer) throw new Error('Sync pull failed (unreadable answer)');
    for (const skipped of answer.skipped) host.log('Sync: skipped a malformed ' + skipped);
    host.checkRunning();
    if (answer.preferences !== undefined) host.onPreferences(answer.preferences);

    // Notes are applied a few at a time: each is its own store transactions,
    // and overlapping them keeps the store busy instead of waiting on each.
    // A note listed twice keeps only its later entry. Notes new to this
    // device go first, many to a store transaction (fresh-pulls.ts).
    const latest = new Map<string, RemoteNote>();
    for (const note of answer.notes) latest.set(note.id, note);
    let deferred = false;
    const queue = await applyFreshPulls([...latest.values()], {
      store: host.store,
      isNew: (id) => !state.has(id) && !host.dirty(id),
      download: (text) => host.assetSync.downloadReferenced(text),
      accepted: (note, stored) => {
        host.applier.accepted(note, stored);
        pass.changed.add(note.id);
      },
      checkRunning: () => host.checkRunning(),
    });
    const worker = async (): Promise<void> => {
      for (let note = queue.shift(); note; note = queue.shift()) {
        host.checkRunning();
        if ((await this.applyPulled(pass, note)) === 'deferred') deferred = true;
      }
    };
    await Promise.all(Array.from({ length: Math.min(APPLY_CONCURRENCY, queue.length) }, worker));
    if (!deferred && answer.seq > state.lastSeq) state.setLastSeq(answer.seq);
    // Conflict copies made above are new notes: pushed in this pass like any
    // other. One stays fresh until pushed, so a pass that fails hands it on.
    for (const id of [...host.applier.freshCopies]) {
      await this.pushOne(pass, id, null);
      host.applier.freshCopies.delete(id);
    }
    if (local === 'all') {
      await this.pushListed(pass);
      await this.pushDeletions(pass, [...(await this.pendingMap(pass)).keys()]);
    } else {
      for (const id of local) await this.pushOne(pass, id, null);
      await this.pushDeletions(pass, [...local].filter((id) => state.has(id)));
    }
    return deferred;
  }

  private async applyPulled(pass: Pass, note: RemoteNote): Promise<Applied> {
    const { state } = this.host;
    // A note this client already has costs nothing (its own pushes come back this way).
    if (note.rev <= state.serverRev(note.id) && !this.host.dirty(note.id)) return 'unchanged';
    if (note.deletedAt == null && state.has(note.id) && (await this.pendingBase(pass, note.id)) === note.rev) {
      // The local deletion stays and is pushed below on top of this revision.
      state.set(note.id, note.rev, note.content);
      return 'unchanged';
    }
    const result = await this.host.applier.applyRemote(note);
    if (result === 'changed') pass.changed.add(note.id);
    return result;
  }

  private pendingMap(pass: Pass): Promise<Map<string, number>> {
    // Shared as a promise: workers applying notes at once read the store once.
    pass.pending ??= (async () => {
      const map = new Map<string, number>();
      for (const d of (await this.host.store.pendingDeletes?.()) ?? []) map.set(d.id, d.deleteBaseRev);
      return map;
    })();
    return pass.pending;
  }

  /** The base revision of a pending local deletion of the note; read from the store only for a note that is not live here. */
  private async pendingBase(pass: Pass, id: string): Promise<number | undefined> {
    if (!this.host.store.pendingDeletes) return undefined;
    if (!pass.pending && (await this.host.store.readNote(id))) return undefined;
    return (await this.pendingMap(pass)).get(id);
  }

  /** Pushes every listed note whose text differs from the server's last text. */
  private async pushListed(pass: Pass): Promise<void> {
    for (const summary of await this.host.store.listNotes()) await this.pushOne(pass, summary.id, summary.rev);
  }

  /** Pushes the note when its text differs from the server's last text; `listedRev` spares the read of a note known to be synced. */
  private async pushOne(pass: Pass, id: string, listedRev: number | null): Promise<void> {
    const { host } = this;
    const { state } = host;
    host.checkRunning();
    if (listedRev !== null && state.syncedLocalRev(id) === listedRev) return;
    if (host.dirty(id)) return;
    const note = await host.store.readNote(id);
    if (note) pass.live.add(id);
    if (!note || host.dirty(id)) return;
    if (state.syncedLocalRev(id) === note.rev) return;
    if (host.applier.adopt(note)) pass.changed.add(id);
    const entry = await state.get(id);
    if (confirmedRevOf(note) !== undefined || entry?.baseContent === note.content) {
      if (entry?.baseContent === note.content) state.markSynced(id, note.rev);
      return;
    }
    await this.push(id, note.content, note.updatedAt, null, note.rev, pass.changed, true);
  }

  private async pushDeletions(pass: Pass, ids: string[]): Promise<void> {
    const { host } = this;
    if (!host.store.pendingDeletes || ids.length === 0) return;
    for (const id of ids) {
      host.checkRunning();
      if (!host.state.has(id) || pass.live.has(id) || (await host.store.readNote(id))) continue;
      // Only a note that reads as absent needs the store's list of deletions.
      const baseRev = (await this.pendingMap(pass)).get(id);
      if (baseRev === undefined || host.state.serverRev(id) !== baseRev) continue;
      const now = host.now();
      await this.push(id, '', now, now, undefined, pass.changed, true);
    }
  }

  private async push(id: string, text: string, updatedAt: number, deletedAt: number | null, localRev: number | undefined, changed: Set<string>, retry: boolean): Promise<void> {
    const { host } = this;
    const { state } = host;
    const baseRev = state.serverRev(id);
    if (deletedAt == null) {
      await host.assetSync.uploadReferenced(text);
      host.checkRunning();
      if (state.serverRev(id) !== baseRev) return;
    }
    if (host.dirty(id)) return;
    const body = { id, baseRev, title: noteTitle(text), content: text, updatedAt, deletedAt, explicitDelete: deletedAt != null };
    const response = await postJson(host.server, '/api/v2/notes', body);
    host.checkRunning();
    if (response.status === 200) {
      const rev = parsePushAccepted(await readJson(response));
      if (rev == null) throw new Error('Sync push failed (unreadable answer)');
      if (deletedAt != null) {
        state.remove(id);
      } else if (rev > state.serverRev(id)) {
        state.set(id, rev, text, localRev);
        await host.confirm(id, text, rev);
      }
      host.pushed(id);
      return;
    }
    if (response.status === 409) {
      const remote = parsePushRefused(await readJson(response), id);
      if (!remote) throw new Error('Sync push failed (unreadable answer)');
      if ((await host.applier.applyRemote(remote)) !== 'changed') return;
      changed.add(id);
      if (!retry) return;
      const again = await host.store.readNote(id);
      if (!again || host.dirty(id)) return;
      const entry = await state.get(id);
      if (entry && again.content !== entry.baseContent) await this.push(id, again.content, again.updatedAt, null, again.rev, changed, false);
      return;
    }
    throw new Error('Sync push failed (' + response.status + ')');
  }
}
