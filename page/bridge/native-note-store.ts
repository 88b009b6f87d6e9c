// The note store inside the desktop shell: each operation is one call of
// the native vault. Titles are computed here, by the same rule every other
// store uses; the vault checks ids and keeps history itself.
import type { Deletion, Note, NoteStore, NoteSummary, NoteWrite, Snapshot, SnapshotSummary } from '../store/note-store';
import { noteTitle } from '../store/note-text';
import type { BridgeCall } from './contract';

/**
 * `NoteStore` over the "Vault.*" bridge methods for one scope. It has no
 * `confirmNote`: the vault keeps no confirmation, so a confirmed revision
 * given to `writeNote` is dropped. A delete without a base sends 0, which
 * leaves no pending deletion.
 */
export class NativeNoteStore implements NoteStore {
  readonly scope: string;
  private readonly call: BridgeCall;

  constructor(scope: string, call: BridgeCall) {
    this.scope = scope;
    this.call = call;
  }

  /** The vault's records with empty content; only the summary fields are meant. */
  async listNotes(): Promise<NoteSummary[]> {
    return (await this.call('Vault.List', this.scope)) ?? [];
  }

  async readNote(id: string): Promise<Note | null> {
    return this.call('Vault.Read', this.scope, id);
  }

  async writeNote(id: string, content: string, force = false, _confirmedRev?: number): Promise<Note> {
    return this.call('Vault.Write', this.scope, id, noteTitle(content), content, force);
  }

  /**
   * One "Vault.WriteMany" call; confirmed revisions are dropped as by
   * `writeNote`. A native side too old to have it leaves every note alone
   * when `keepLive` allows that answer, so its caller writes them one by one.
   */
  async writeNotes(writes: readonly NoteWrite[], keepLive = false): Promise<(Note | null)[]> {
    const batch = writes.map((w) => ({ id: w.id, title: noteTitle(w.content), content: w.content }));
    try {
      return await this.call('Vault.WriteMany', this.scope, batch, keepLive);
    } catch (error) {
      if (keepLive && notBound(error)) return writes.map(() => null);
      throw error;
    }
  }

  async deleteNote(id: string, deleteBaseRev?: number): Promise<void> {
    await this.call('Vault.Delete', this.scope, id, deleteBaseRev ?? 0);
  }

  async pendingDeletes(): Promise<Deletion[]> {
    return (await this.call('Vault.Pending', this.scope)) ?? [];
  }

  async history(): Promise<Snapshot[]> {
    return (await this.call('Vault.History', this.scope)) ?? [];
  }

  async historySummaries(): Promise<SnapshotSummary[]> {
    return (await this.call('Vault.HistorySummaries', this.scope)) ?? [];
  }

  historySnapshot(key: number): Promise<Snapshot | null> {
    return this.call('Vault.HistorySnapshot', this.scope, key);
  }

  /** Sync-state keys already name their server and vault, so no scope is sent. */
  async readSyncState(key: string): Promise<string | null> {
    const value = await this.call('Vault.ReadSyncState', key);
    return value || null;
  }

  async writeSyncState(key: string, value: string): Promise<void> {
    await this.call('Vault.WriteSyncState', key, value);
  }

  /** One call and one commit; a native side without it gets the values one call each. */
  async writeSyncStates(entries: readonly (readonly [string, string])[]): Promise<void> {
    try {
      await this.call('Vault.WriteSyncStates', entries.map(([k]) => k), entries.map(([, v]) => v));
    } catch (error) {
      if (!notBound(error)) throw error;
      for (const [key, value] of entries) await this.writeSyncState(key, value);
    }
  }
}

/** The bridge's answer for a method this native side does not have; older ones send no code. */
function notBound(error: unknown): boolean {
  return error instanceof Error && ((error as { code?: unknown }).code === 'not-bound' || error.message.includes('is not bound'));
}
