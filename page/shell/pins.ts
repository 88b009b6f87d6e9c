import { convertLegacyNoteId } from '../store/note-id';
import { pinsKey } from './storage-keys';

/** What the notes list needs of pins. */
export interface PinSet {
  has(id: string): boolean;
  toggle(id: string): void;
}

/**
 * Pins kept on this device under "zelvaquip:pins:" + note scope (+ preference
 * scope for an account): a JSON list of ids, or for an account an object
 * whose `ids` are the pins and whose other members are kept as they are.
 */
export class StoredPins implements PinSet {
  private readonly key: string;
  private readonly ids = new Set<string>();
  private extra: Record<string, unknown> | null = null;

  constructor(
    private readonly storage: Storage,
    noteScope: string,
    preferenceScope: string,
    vaultKey: string,
    private readonly onChange: () => void,
  ) {
    this.key = pinsKey(noteScope, preferenceScope);
    let value: unknown = null;
    try {
      const raw = storage.getItem(this.key);
      value = raw == null ? null : JSON.parse(raw);
    } catch {
      value = null;
    }
    let list: unknown = value;
    if (value && typeof value === 'object' && !Array.isArray(value)) {
      this.extra = { ...(value as Record<string, unknown>) };
      list = (value as Record<string, unknown>).ids;
    }
    if (Array.isArray(list)) for (const id of list) if (typeof id === 'string') this.ids.add(convertLegacyNoteId(vaultKey, id));
  }

  has(id: string): boolean {
    return this.ids.has(id);
  }

  toggle(id: string): void {
    if (this.ids.has(id)) this.ids.delete(id);
    else this.ids.add(id);
    const ids = [...this.ids];
    try {
      this.storage.setItem(this.key, JSON.stringify(this.extra ? { ...this.extra, ids } : ids));
    } catch {
      // Kept in memory for this page; stored again on the next change.
    }
    this.onChange();
  }
}
