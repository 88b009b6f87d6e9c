import { convertLegacyNoteId } from '../store/note-id';

/** What the client remembers of one note on the server. */
export interface SyncedNote {
  /** The newest server revision this client has fully taken in. */
  serverRev: number;
  /** The note's exact text at that revision: the base of merges. */
  baseContent: string;
}

/** Where the state lives: the note store's sync state, or localStorage for a store without it. */
export interface StateStorage {
  read(key: string): Promise<string | null>;
  write(key: string, value: string): Promise<void>;
  /** Several values in one transaction, where the storage can. */
  writeMany?(entries: readonly (readonly [string, string])[]): Promise<void>;
}

/**
 * One note's entry in the index. `l` is the local store revision known to
 * hold exactly `baseContent`, so a pass can skip reading notes whose listed
 * revision is still that one. `c` names the conflict copy already made for a
 * server revision, so a deferred note never gets a second one.
 */
interface IndexEntry {
  s: number;
  l?: number;
  c?: [number, string];
}

const FORMAT = 3;
const BUCKETS = 64;
/** Base texts per storage transaction when saving many. */
const BASES_PER_WRITE = 1_000;
/** Why a state was set aside, for the log; the client rebuilds it from the server. */
export const DAMAGED_STATE = 'Sync state was unreadable; it was set aside and is rebuilt from the server.';

function bucketOf(id: string): string {
  const n = parseInt(id.slice(-2), 16);
  return ((Number.isNaN(n) ? 0 : n) % BUCKETS).toString(16).padStart(2, '0');
}

function isRev(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value > 0;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

class DamagedState extends Error {}

/**
 * The sync state, persisted per note so that a pass writes only what it
 * changed. Layout under the state key K:
 *   K            {format, lastSeq, pendingAssets}
 *   K:i:NN       one of 64 index buckets: note id → {s, l?, c?}
 *   K:b:<id>     [serverRev, baseContent] of one note ("" once removed)
 * Writes go bases first, then buckets, then the head, so a head on disk never
 * claims a sequence number whose notes are not recorded; a base whose
 * revision disagrees with its index entry drops that entry (rebuilt from the
 * store's confirmation or the next pull). Base texts load on first use.
 * Invariant: every cached base belongs to an index entry with the same rev.
 */
export class SyncStateStore {
  lastSeq = 0;
  pendingAssets: string[] = [];
  loaded = false;
  private readonly index = new Map<string, IndexEntry>();
  private readonly bases = new Map<string, string>();
  private readonly dirtyBases = new Set<string>();
  private readonly dirtyBuckets = new Set<string>();
  private headDirty = false;
  private lastSeqReset = false;
  /** A text set aside this load, to report once. */
  damaged: string | null = null;

  constructor(
    private readonly key: string,
    private readonly vaultKey: string,
    private readonly storage: StateStorage,
    /** Where a state left by an older page may wait (localStorage), moved into `storage` on the first save. */
    private readonly leftover: { get(): string | null; remove(): void; setAside(raw: string): void } | null,
  ) {}

  /** Reads the head and the index; a damaged part is set aside and rebuilt by a full pull. */
  async load(): Promise<void> {
    if (this.loaded) return;
    let raw = await this.storage.read(this.key);
    let fromLeftover = false;
    if (raw == null && this.leftover) {
      raw = this.leftover.get();
      fromLeftover = raw != null;
    }
    this.reset();
    if (raw != null && raw !== '') {
      try {
        await this.parse(raw);
      } catch (error) {
        if (!(error instanceof DamagedState || error instanceof SyntaxError)) throw error;
        this.reset();
        await this.setAside(raw, fromLeftover);
      }
      if (fromLeftover) this.markAllDirty();
    } else {
      // The head is what says the buckets exist: written with the first save.
      this.headDirty = true;
    }
    this.loaded = true;
  }

  private reset(): void {
    this.lastSeq = 0;
    this.pendingAssets = [];
    this.index.clear();
    this.bases.clear();
    this.dirtyBases.clear();
    this.dirtyBuckets.clear();
    this.headDirty = false;
  }

  private async setAside(raw: string, fromLeftover: boolean): Promise<void> {
    this.damaged = DAMAGED_STATE;
    try {
      if (fromLeftover) this.leftover?.setAside(raw);
      else await this.storage.write(this.key + ':damaged', raw);
    } catch {
      // Keeping the damaged copy is a courtesy; the rebuild does not need it.
    }
    this.headDirty = true;
    // Buckets of the damaged state may still be stored: written again, empty.
    for (let i = 0; i < BUCKETS; i++) this.dirtyBuckets.add(i.toString(16).padStart(2, '0'));
  }

  private markAllDirty(): void {
    this.headDirty = true;
    for (const id of this.index.keys()) {
      this.dirtyBases.add(id);
      this.dirtyBuckets.add(bucketOf(id));
    }
  }

  private async parse(raw: string): Promise<void> {
    const value: unknown = JSON.parse(raw);
    if (!isObject(value) || typeof value.lastSeq !== 'number' || !Number.isSafeInteger(value.lastSeq) || value.lastSeq < 0) throw new DamagedState('Invalid sync state');
    const pending = Array.isArray(value.pendingAssets) ? value.pendingAssets.filter((p): p is string => typeof p === 'string') : [];
    if (isObject(value.notes)) {
      this.parseWhole(value.notes);
      this.markAllDirty();
    } else if (value.format === FORMAT) {
      await this.loadBuckets();
    } else {
      throw new DamagedState('Invalid sync state');
    }
    this.lastSeq = value.lastSeq;
    this.pendingAssets = pending;
  }

  /** The earlier form: every note's entry in the one value. */
  private parseWhole(notes: Record<string, unknown>): void {
    for (const [key, entry] of Object.entries(notes)) {
      const id = convertLegacyNoteId(this.vaultKey, key);
      if (this.index.has(id)) throw new DamagedState('Duplicate sync note ID');
      if (!isObject(entry) || !isRev(entry.serverRev) || typeof entry.baseContent !== 'string') throw new DamagedState('Invalid sync state');
      this.index.set(id, { s: entry.serverRev });
      this.bases.set(id, entry.baseContent);
    }
  }

  private async loadBuckets(): Promise<void> {
    const names = Array.from({ length: BUCKETS }, (_, i) => i.toString(16).padStart(2, '0'));
    const values = await Promise.all(names.map((n) => this.storage.read(this.key + ':i:' + n)));
    let damaged = false;
    values.forEach((raw, i) => {
      if (raw == null || raw === '') return;
      try {
        const bucket: unknown = JSON.parse(raw);
        if (!isObject(bucket)) throw new DamagedState('Invalid sync state');
        for (const [id, e] of Object.entries(bucket)) {
          if (!isObject(e) || !isRev(e.s) || bucketOf(id) !== names[i]) throw new DamagedState('Invalid sync state');
          const entry: IndexEntry = { s: e.s };
          if (isRev(e.l)) entry.l = e.l;
          if (Array.isArray(e.c) && isRev(e.c[0]) && typeof e.c[1] === 'string') entry.c = [e.c[0], e.c[1]];
          this.index.set(id, entry);
        }
      } catch {
        // One bucket lost: its notes are rebuilt by pulling everything again.
        damaged = true;
        this.dirtyBuckets.add(names[i]);
      }
    });
    if (damaged) {
      this.damaged = DAMAGED_STATE;
      this.lastSeqReset = true;
    }
  }

  /** After `load`: whether a damaged index asks for a full pull. */
  takeFullPull(): boolean {
    const reset = this.lastSeqReset;
    this.lastSeqReset = false;
    if (reset) this.setLastSeq(0);
    return reset;
  }

  // ---- reading ---------------------------------------------------------

  has(id: string): boolean {
    return this.index.has(id);
  }

  serverRev(id: string): number {
    return this.index.get(id)?.s ?? 0;
  }

  /** The local revision known to equal the base, if any. */
  syncedLocalRev(id: string): number | undefined {
    return this.index.get(id)?.l;
  }

  /** The base text when it is loaded already; undefined when not loaded or no entry. */
  cachedBase(id: string): string | undefined {
    return this.index.has(id) ? this.bases.get(id) : undefined;
  }

  /** The entry with its base text; a base that does not match the index drops the entry. */
  async get(id: string): Promise<SyncedNote | null> {
    const entry = this.index.get(id);
    if (!entry) return null;
    const cached = this.bases.get(id);
    if (cached !== undefined) return { serverRev: entry.s, baseContent: cached };
    const raw = await this.storage.read(this.key + ':b:' + id);
    // The entry may have changed while reading.
    const now = this.index.get(id);
    if (now !== entry) return this.get(id);
    const again = this.bases.get(id);
    if (again !== undefined) return { serverRev: entry.s, baseContent: again };
    let base: unknown = null;
    try {
      base = raw ? JSON.parse(raw) : null;
    } catch {
      base = null;
    }
    if (Array.isArray(base) && base[0] === entry.s && typeof base[1] === 'string') {
      this.bases.set(id, base[1]);
      return { serverRev: entry.s, baseContent: base[1] };
    }
    this.damaged = DAMAGED_STATE;
    this.remove(id);
    return null;
  }

  /** The conflict copy made for server revision `rev` of the note, if any. */
  copyFor(id: string, rev: number): string | undefined {
    const c = this.index.get(id)?.c;
    return c && c[0] === rev ? c[1] : undefined;
  }

  ids(): IterableIterator<string> {
    return this.index.keys();
  }

  get size(): number {
    return this.index.size;
  }

  // ---- changing --------------------------------------------------------

  set(id: string, serverRev: number, baseContent: string, localRev?: number): void {
    const entry: IndexEntry = { s: serverRev };
    if (localRev !== undefined) entry.l = localRev;
    this.index.set(id, entry);
    this.bases.set(id, baseContent);
    this.dirtyBases.add(id);
    this.dirtyBuckets.add(bucketOf(id));
  }

  /** Records that local revision `localRev` holds exactly the base text. */
  markSynced(id: string, localRev: number): void {
    const entry = this.index.get(id);
    if (!entry || entry.l === localRev) return;
    this.index.set(id, { ...entry, l: localRev });
    this.dirtyBuckets.add(bucketOf(id));
  }

  /** Remembers the conflict copy made for server revision `rev` (an entry is needed to hold it). */
  rememberCopy(id: string, rev: number, copyId: string): void {
    const entry = this.index.get(id);
    if (!entry) return;
    this.index.set(id, { ...entry, c: [rev, copyId] });
    this.dirtyBuckets.add(bucketOf(id));
  }

  remove(id: string): void {
    if (!this.index.delete(id)) return;
    this.bases.delete(id);
    this.dirtyBases.add(id);
    this.dirtyBuckets.add(bucketOf(id));
  }

  setLastSeq(seq: number): void {
    if (seq === this.lastSeq) return;
    this.lastSeq = seq;
    this.headDirty = true;
  }

  setPendingAssets(paths: string[]): void {
    const same = paths.length === this.pendingAssets.length && paths.every((p, i) => p === this.pendingAssets[i]);
    if (same) return;
    this.pendingAssets = paths;
    this.headDirty = true;
  }

  get hasChanges(): boolean {
    return this.headDirty || this.dirtyBases.size > 0 || this.dirtyBuckets.size > 0;
  }

  /**
   * Writes what changed. Notes for which `hold` is true (unsaved in the
   * editor) keep their stored entries and bucket for a later save. Throws
   * when the storage fails; what was not written stays marked.
   */
  async save(hold: (id: string) => boolean): Promise<void> {
    if (!this.hasChanges) return;
    const heldBuckets = new Set<string>();
    const bases: string[] = [];
    for (const id of this.dirtyBases) {
      if (hold(id)) heldBuckets.add(bucketOf(id));
      else bases.push(id);
    }
    // Bases go many to a transaction where the storage allows it: a first
    // sync writes thousands, and one transaction each would queue them all,
    // while one transaction of all of them commits slower than a few.
    const written = bases.map((id) => {
      const entry = this.index.get(id);
      const base = this.bases.get(id);
      return { id, entry, base, value: entry && base !== undefined ? JSON.stringify([entry.s, base]) : '' };
    });
    if (this.storage.writeMany && written.length > 1) {
      for (let start = 0; start < written.length; start += BASES_PER_WRITE) {
        await this.storage.writeMany(written.slice(start, start + BASES_PER_WRITE).map((w) => [this.key + ':b:' + w.id, w.value] as const));
      }
    } else {
      await Promise.all(written.map((w) => this.storage.write(this.key + ':b:' + w.id, w.value)));
    }
    for (const w of written) if (this.index.get(w.id) === w.entry && this.bases.get(w.id) === w.base) this.dirtyBases.delete(w.id);
    const buckets = [...this.dirtyBuckets].filter((b) => !heldBuckets.has(b));
    const writeMany = this.storage.writeMany;
    if (writeMany && buckets.length > 1) {
      // One commit for all of them: a first sync touches every bucket.
      const texts = buckets.map((name) => [this.key + ':i:' + name, this.bucketJson(name)] as const);
      for (const name of buckets) this.dirtyBuckets.delete(name);
      try {
        await writeMany.call(this.storage, texts);
      } catch (error) {
        for (const name of buckets) this.dirtyBuckets.add(name);
        throw error;
      }
    } else {
      await Promise.all(
        buckets.map(async (name) => {
          this.dirtyBuckets.delete(name);
          try {
            await this.storage.write(this.key + ':i:' + name, this.bucketJson(name));
          } catch (error) {
            this.dirtyBuckets.add(name);
            throw error;
          }
        }),
      );
    }
    if (this.headDirty) {
      this.headDirty = false;
      try {
        await this.storage.write(this.key, JSON.stringify({ format: FORMAT, lastSeq: this.lastSeq, pendingAssets: this.pendingAssets }));
      } catch (error) {
        this.headDirty = true;
        throw error;
      }
      this.leftover?.remove();
    }
  }

  private bucketJson(name: string): string {
    const out: Record<string, IndexEntry> = {};
    for (const [id, entry] of this.index) if (bucketOf(id) === name) out[id] = entry;
    return JSON.stringify(out);
  }
}
