import { accountPreferencesKey, LOCAL_PREFERENCE_KEYS, pendingPreferencesKey, PREFERENCES_IMPORTED_KEY, safeGet, safeSet } from '../shell/storage-keys';
import type { PreferenceName, Preferences } from '../shell/preferences';

/** Every key an account's preferences hold. */
export type AccountKey = PreferenceName | 'displayName';
type Values = Partial<Record<AccountKey, string>>;

const FONTS = ['lexend', 'nunito', 'inter', 'public-sans', 'mono', 'quattro', 'newsreader', 'literata'];
const ALLOWED: Record<PreferenceName, readonly string[]> = {
  font: FONTS,
  uiFont: FONTS,
  theme: ['light', 'honey', 'grove', 'dark', 'dusk'],
  sidebarStyle: ['compact', 'preview'],
  viewMode: ['hybrid', 'source', 'split'],
  tags: ['0', '1'],
  vim: ['0', '1'],
};
const NAMES = Object.keys(ALLOWED) as PreferenceName[];

/** A display name as stored: trimmed, one line, at most 48 characters; null when not acceptable. */
export function cleanDisplayName(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const name = value.trim();
  if ([...name].length > 48 || /[\p{Cc}\u2028\u2029]/u.test(name)) return null;
  return name;
}

/** Only known keys with allowed values; anything else is dropped. */
export function sanitizePreferences(value: unknown): Values {
  const out: Values = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return out;
  const v = value as Record<string, unknown>;
  for (const name of NAMES) {
    let x = v[name];
    if ((name === 'font' || name === 'uiFont') && x === 'jakarta') x = 'lexend';
    if (typeof x === 'string' && ALLOWED[name].includes(x)) out[name] = x;
  }
  const display = cleanDisplayName(v.displayName);
  if (display !== null) out.displayName = display;
  return out;
}

/** The server's preference answer, as far as it is well-formed. */
export interface PreferencesAnswer {
  revision: number;
  values: Values;
  pins: Record<string, boolean>;
}

export function parsePreferencesAnswer(value: unknown): PreferencesAnswer | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.revision !== 'number' || !Number.isFinite(v.revision)) return null;
  const pins: Record<string, boolean> = {};
  if (typeof v.pins === 'object' && v.pins !== null && !Array.isArray(v.pins)) {
    for (const [id, pinned] of Object.entries(v.pins as Record<string, unknown>)) if (typeof pinned === 'boolean') pins[id] = pinned;
  }
  return { revision: v.revision, values: sanitizePreferences(v.values), pins };
}

/** What sends preferences to the account (the sync client). */
export interface PreferencesSender {
  savePreferences?(values: Record<string, unknown>, seed: boolean): Promise<unknown>;
}

function readObject(storage: Storage, key: string): Values {
  try {
    return sanitizePreferences(JSON.parse(safeGet(storage, key) ?? 'null'));
  } catch {
    return {};
  }
}

/**
 * An account's preferences: the stored values with unacknowledged changes
 * laid over them, pushed to the server one push at a time and merged from
 * every pull. Invariants: pending local changes win over server values
 * until the server has acknowledged them; an answer older than the newest
 * revision seen changes nothing; pending changes survive reloads.
 */
export class AccountPreferences implements Preferences {
  values: Values;
  onChange: () => void = () => undefined;
  private pending: Values;
  private revision = -Infinity;
  private client: PreferencesSender | null = null;
  private pushing = false;
  private seeds: Values = {};
  private readonly key: string;
  private readonly pendingKey: string;

  constructor(
    private readonly storage: Storage,
    preferenceScope: string,
  ) {
    this.key = accountPreferencesKey(preferenceScope);
    this.pendingKey = pendingPreferencesKey(preferenceScope);
    if (safeGet(storage, PREFERENCES_IMPORTED_KEY) !== '1') {
      // The first account on this browser starts from the local vault's choices.
      if (safeGet(storage, this.key) == null) {
        const local: Record<string, string | null> = {};
        for (const name of NAMES) local[name] = safeGet(storage, LOCAL_PREFERENCE_KEYS[name]);
        safeSet(storage, this.key, JSON.stringify(sanitizePreferences(local)));
      }
      safeSet(storage, PREFERENCES_IMPORTED_KEY, '1');
    }
    this.pending = readObject(storage, this.pendingKey);
    this.values = { ...readObject(storage, this.key), ...this.pending };
  }

  get(name: PreferenceName): string | null {
    return this.values[name] ?? null;
  }

  get displayName(): string {
    return this.values.displayName ?? '';
  }

  set(name: AccountKey, value: string): void {
    if (name === 'displayName') {
      const clean = cleanDisplayName(value);
      if (clean === null) return;
      value = clean;
    } else if (!ALLOWED[name].includes(value)) {
      return;
    }
    this.values = { ...this.values, [name]: value };
    this.pending = { ...this.pending, [name]: value };
    this.store();
    void this.push();
    this.onChange();
  }

  /**
   * The sync client exists: pushes can start before any pull has brought
   * preferences (a new account has none, so no pull would). Every value not
   * pending goes as a seed, which the server keeps only for keys it lacks.
   */
  attach(client: PreferencesSender): void {
    this.client = client;
    const seeds: Values = {};
    for (const [k, v] of Object.entries(this.values) as [AccountKey, string][]) if (!(k in this.pending)) seeds[k] = v;
    this.seeds = { ...seeds, ...this.seeds };
    void this.push();
  }

  /** A pull brought the account's preferences. */
  receive(client: PreferencesSender, answer: unknown): void {
    this.client = client;
    const seeds = this.merge(answer);
    if (seeds) this.seeds = { ...this.seeds, ...seeds };
    void this.push();
  }

  /** Takes a server answer; gives the local values the server lacks (to seed), or null when ignored. */
  private merge(raw: unknown): Values | null {
    const answer = parsePreferencesAnswer(raw);
    if (!answer || answer.revision < this.revision) return null;
    this.revision = answer.revision;
    const next: Values = { ...this.values, ...answer.values, ...this.pending };
    const seeds: Values = {};
    for (const [k, v] of Object.entries(this.values) as [AccountKey, string][]) {
      if (!(k in answer.values) && !(k in this.pending)) seeds[k] = v;
    }
    const before = JSON.stringify(this.values);
    const stored = JSON.stringify(next);
    if (stored !== before) {
      this.values = next;
      safeSet(this.storage, this.key, stored);
      this.onChange();
    }
    return seeds;
  }

  private store(): void {
    safeSet(this.storage, this.pendingKey, JSON.stringify(this.pending));
    safeSet(this.storage, this.key, JSON.stringify(this.values));
  }

  /** Sends seeds, then pending changes until none are left; failures wait for the next change or pull. */
  private async push(): Promise<void> {
    const send = this.client?.savePreferences?.bind(this.client);
    if (this.pushing || !send) return;
    this.pushing = true;
    try {
      if (Object.keys(this.seeds).length > 0) {
        const seeds = this.seeds;
        this.seeds = {};
        this.merge(await send(seeds, true));
      }
      while (Object.keys(this.pending).length > 0) {
        const sent = { ...this.pending };
        const answer = await send(sent, false);
        const left: Values = {};
        for (const [k, v] of Object.entries(this.pending) as [AccountKey, string][]) if (sent[k] !== v) left[k] = v;
        this.pending = left;
        safeSet(this.storage, this.pendingKey, JSON.stringify(this.pending));
        this.merge(answer);
      }
    } catch {
      // Pending changes stay stored and go with the next push.
    } finally {
      this.pushing = false;
    }
  }
}
