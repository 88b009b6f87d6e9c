import type { PreferencesRecord, Storage } from '../storage/storage';
import { mergePreferences, type PreferencesChange } from './preferences';

// Preferences per vault, read and changed one call at a time per vault so
// that two merges never race. The newest record of each vault used lately is
// kept for the presence relay's display names.

export class PreferenceService {
  private readonly chains = new Map<string, Promise<unknown>>();
  private readonly names = new Map<string, string>();

  constructor(private readonly storage: Storage) {}

  get(vaultId: string): Promise<PreferencesRecord | null> {
    return this.serial(vaultId, async () => {
      const p = await this.storage.loadPreferences(vaultId);
      this.remember(vaultId, p);
      return p;
    });
  }

  change(vaultId: string, change: PreferencesChange): Promise<PreferencesRecord> {
    return this.serial(vaultId, async () => {
      const current = await this.storage.loadPreferences(vaultId);
      const next = mergePreferences(current, change);
      if (next !== current && (current === null || next.revision !== current.revision)) {
        await this.storage.savePreferences(vaultId, next);
      }
      this.remember(vaultId, next);
      return next;
    });
  }

  /** The vault's display name as last read, or undefined. */
  displayName(vaultId: string): string | undefined {
    return this.names.get(vaultId);
  }

  forget(vaultId: string): void {
    this.names.delete(vaultId);
  }

  private remember(vaultId: string, p: PreferencesRecord | null): void {
    const name = p?.values.displayName;
    if (name) this.names.set(vaultId, name);
    else this.names.delete(vaultId);
  }

  private serial<T>(vaultId: string, task: () => Promise<T>): Promise<T> {
    const previous = this.chains.get(vaultId) ?? Promise.resolve();
    const run = previous.then(task, task);
    const tail = run.catch(() => {});
    this.chains.set(vaultId, tail);
    void tail.then(() => {
      if (this.chains.get(vaultId) === tail) this.chains.delete(vaultId);
    });
    return run;
  }
}
