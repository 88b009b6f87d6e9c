import type { PinSet } from '../shell/pins';
import { pinsKey } from '../shell/storage-keys';
import { convertLegacyNoteId, isNoteId } from '../store/note-id';
import { parsePreferencesAnswer, type PreferencesSender } from './account-preferences';

const BATCH = 500;

/**
 * An account's pins: the pinned set of this device, the changes the server
 * has not acknowledged yet (kept across reloads), and the server's pins from
 * the newest answer. Invariants: a pending change is never overridden by a
 * server answer; one push runs at a time; an answer older than the newest
 * seen changes nothing.
 */
export class AccountPins implements PinSet {
  private readonly key: string;
  private readonly ids = new Set<string>();
  private pending: Record<string, boolean> = {};
  private server: Record<string, boolean> = {};
  private revision = -Infinity;
  private client: PreferencesSender | null = null;
  private pushing = false;
  private storeFailed = false;

  constructor(
    private readonly storage: Storage,
    noteScope: string,
    preferenceScope: string,
    vaultKey: string,
    private readonly onChange: () => void,
  ) {
    this.key = pinsKey(noteScope, preferenceScope);
    let raw: string | null = null;
    try {
      raw = storage.getItem(this.key);
      if (raw == null) {
        // Pins kept before the preference scope was part of the key move over once.
        const old = storage.getItem(pinsKey(noteScope, ''));
        if (old != null) {
          storage.setItem(this.key, old);
          storage.removeItem(pinsKey(noteScope, ''));
          raw = old;
        }
      }
    } catch {
      raw = null;
    }
    let value: unknown = null;
    try {
      value = raw == null ? null : JSON.parse(raw);
    } catch {
      value = null;
    }
    const obj = value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
    const list = obj ? obj.ids : value;
    if (Array.isArray(list)) for (const id of list) if (typeof id === 'string') this.ids.add(convertLegacyNoteId(vaultKey, id));
    if (obj && obj.pending && typeof obj.pending === 'object') {
      for (const [id, pinned] of Object.entries(obj.pending as Record<string, unknown>)) if (isNoteId(id) && typeof pinned === 'boolean') this.pending[id] = pinned;
    }
  }

  has(id: string): boolean {
    return this.ids.has(id);
  }

  toggle(id: string): void {
    const pinned = !this.ids.has(id);
    if (pinned) this.ids.add(id);
    else this.ids.delete(id);
    this.pending[id] = pinned;
    this.store();
    this.onChange();
    void this.push();
  }

  /** The sync client exists: local pins can go to the server before any pull. */
  attach(client: PreferencesSender): void {
    this.client = client;
    void this.push();
  }

  receive(client: PreferencesSender, answer: unknown): void {
    if (typeof answer !== 'object' || answer === null || !('pins' in answer)) return;
    this.client = client;
    this.merge(answer);
    void this.push();
  }

  private merge(raw: unknown): void {
    const answer = parsePreferencesAnswer(raw);
    if (!answer || answer.revision < this.revision) return;
    this.revision = answer.revision;
    this.server = answer.pins;
    let changed = false;
    for (const [id, pinned] of Object.entries(answer.pins)) {
      if (!isNoteId(id) || id in this.pending || this.ids.has(id) === pinned) continue;
      if (pinned) this.ids.add(id);
      else this.ids.delete(id);
      changed = true;
    }
    if (changed || this.storeFailed) this.store();
    if (changed) this.onChange();
  }

  private store(): void {
    try {
      this.storage.setItem(this.key, JSON.stringify({ ids: [...this.ids], pending: this.pending }));
      this.storeFailed = false;
    } catch {
      this.storeFailed = true;
    }
  }

  private async push(): Promise<void> {
    const send = this.client?.savePreferences?.bind(this.client);
    if (this.pushing || !send) return;
    this.pushing = true;
    try {
      for (;;) {
        const pendingIds = Object.keys(this.pending);
        const seed = pendingIds.length === 0;
        const batch = (seed ? [...this.ids].filter((id) => !(id in this.server)) : pendingIds).slice(0, BATCH);
        if (batch.length === 0) return;
        const sent = batch.map((id) => ({ id, pinned: seed ? true : this.pending[id] }));
        const answer = await send({ pins: sent }, seed);
        const parsed = parsePreferencesAnswer(answer);
        for (const { id, pinned } of sent) if (this.pending[id] === pinned) delete this.pending[id];
        this.store();
        this.merge(answer);
        if (!parsed || sent.some(({ id }) => typeof parsed.pins[id] !== 'boolean')) return;
      }
    } catch {
      // Pending changes stay for the next push.
    } finally {
      this.pushing = false;
    }
  }
}
