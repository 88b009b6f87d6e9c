// The server's persistent state, behind one interface with two
// implementations: SQLite for one server process, PostgreSQL for any number
// of processes sharing one database.
//
// Invariants every implementation keeps:
//   - a promise resolves only after its writes are durable (the services
//     acknowledge nothing before that), and a read shows only durable writes;
//   - every call is atomic: a batch or a registration is applied whole or
//     not at all.
// A `BatchStorage` (one process owns the database) also keeps:
//   - calls are applied in the order they are made;
//   - after a failed `commitNotes`, later ones fail without writing until
//     `resume` (they were built on the state the failed one would have made).
// A `SharedStorage` (several processes) instead hands out revisions and
// change counters inside its own transactions, under a lock of the vault.

export interface AccountRecord {
  readonly id: string;
  readonly email: string;
  readonly passwordHash: string;
  readonly vaultId: string;
  readonly createdAt: number;
}

export interface TokenRecord {
  readonly accountId: string;
  readonly vaultId: string;
  readonly expiresAt: number;
}

export interface NoteRecord {
  readonly vaultId: string;
  readonly id: string;
  readonly rev: number;
  readonly seq: number;
  readonly content: string;
  readonly updatedAt: number;
  readonly deletedAt: number | null;
}

export interface OpRecord {
  readonly rev: number;
  /** The operation's JSON text, exactly as it was applied. */
  readonly op: string;
}

export interface HistoryRecord {
  readonly vaultId: string;
  readonly noteId: string;
  readonly content: string;
  readonly savedAt: number;
  readonly deleted: boolean;
}

/** Everything one group commit writes. Note rows hold each note's last state. */
export interface NoteBatch {
  readonly notes: NoteRecord[];
  readonly ops: (OpRecord & { readonly vaultId: string; readonly noteId: string })[];
  readonly history: HistoryRecord[];
  /** Vault id to its change counter after the batch. */
  readonly vaultSeqs: Map<string, number>;
  /** Operations at or below `rev` of a note are no longer needed. */
  readonly opsBefore: { vaultId: string; noteId: string; rev: number }[];
}

export interface PreferencesRecord {
  readonly revision: number;
  readonly values: Record<string, string>;
  readonly pins: Record<string, boolean>;
}

export interface Storage {
  healthy(): Promise<boolean>;
  close(): Promise<void>;

  createInvite(codeHash: string, now: number): Promise<void>;
  /**
   * Marks the invite used and creates the account with its vault, in one
   * transaction. "invite" when the code is unknown or used, "email" when the
   * address is taken; nothing is written then.
   */
  register(codeHash: string, account: AccountRecord): Promise<'ok' | 'invite' | 'email'>;
  findAccountByEmail(email: string): Promise<AccountRecord | null>;
  insertToken(tokenHash: string, token: TokenRecord, now: number): Promise<void>;
  findToken(tokenHash: string): Promise<TokenRecord | null>;
  deleteToken(tokenHash: string): Promise<void>;
  deleteExpiredTokens(now: number): Promise<void>;

  /** The vault's change counter (0 for a vault without changes). */
  vaultSeq(vaultId: string): Promise<number>;
  loadNote(vaultId: string, noteId: string): Promise<NoteRecord | null>;
  /** The note's stored operations above `afterRev`, oldest first, at most `limit`. */
  loadOps(vaultId: string, noteId: string, afterRev: number, limit: number): Promise<OpRecord[]>;
  /** Notes changed after `since` and the counter they were read at, from one snapshot. */
  changesSince(vaultId: string, since: number): Promise<{ seq: number; notes: NoteRecord[] }>;
  historySince(vaultId: string, since: number): Promise<HistoryRecord[]>;
  deleteHistoryBefore(time: number): Promise<void>;
  /** Calls `visit` with the text of every live note and every history entry of the vault. */
  forEachVaultText(vaultId: string, visit: (text: string) => void): Promise<void>;

  loadPreferences(vaultId: string): Promise<PreferencesRecord | null>;
  /**
   * Reads the vault's preferences and stores what `merge` makes of them, as
   * one step that no other call (of any process) on the vault's preferences
   * interleaves with. `merge` says whether anything changed.
   */
  updatePreferences(
    vaultId: string,
    merge: (current: PreferencesRecord | null) => { readonly next: PreferencesRecord; readonly changed: boolean },
  ): Promise<PreferencesRecord>;
}

/** Storage that one process owns: the note service keeps the newest state and writes batches. */
export interface BatchStorage extends Storage {
  commitNotes(batch: NoteBatch): Promise<void>;
  resume(): void;
}

/** One change of a vault: the note revision its counter value `seq` stands for. */
export interface ChangeRecord {
  readonly seq: number;
  readonly noteId: string;
  readonly rev: number;
  /** The operation's JSON text; null for a deletion or an operation no longer stored. */
  readonly op: string | null;
}

/**
 * What a transaction under `SharedStorage.lockVaults` sees of the notes, under
 * the lock. Each call is one statement for any number of notes, keyed
 * "vault\nnote", so that the lock is held for few round trips.
 */
export interface LockedVaults {
  /** Each locked vault's change counter as stored. */
  readonly seqs: ReadonlyMap<string, number>;
  /** Stored revisions of the given notes (absent notes are missing from the map). */
  revisions(notes: readonly { vaultId: string; noteId: string }[]): Promise<Map<string, number>>;
  loadNotes(notes: readonly { vaultId: string; noteId: string }[]): Promise<Map<string, NoteRecord>>;
  /** Each note's stored operations above its `afterRev`, oldest first. */
  loadOps(notes: readonly { vaultId: string; noteId: string; afterRev: number }[]): Promise<Map<string, OpRecord[]>>;
}

/** What a locked transaction writes: the batch and the changes it logs. */
export interface LockedWrite<T> {
  readonly batch: NoteBatch;
  readonly changes: readonly (ChangeRecord & { readonly vaultId: string })[];
  readonly result: T;
}

export interface TicketRecord {
  readonly accountId: string;
  readonly vaultId: string;
  readonly expiresAt: number;
}

/** Storage shared by several server processes. */
export interface SharedStorage extends Storage {
  /**
   * Runs `work` in one transaction that holds the vaults' change counters
   * locked (in a fixed order, so two processes never deadlock), writes what
   * it returns and commits. Two calls on one vault never overlap, in this
   * process or any other.
   */
  lockVaults<T>(vaultIds: readonly string[], work: (locked: LockedVaults) => Promise<LockedWrite<T>>): Promise<T>;
  /** The change counters of the given vaults (missing vaults are left out). */
  vaultSeqs(vaultIds: readonly string[]): Promise<Map<string, number>>;
  /** The vault's logged changes from `fromSeq` to `toSeq` (or the newest), oldest first. */
  changesBetween(vaultId: string, fromSeq: number, toSeq: number | null): Promise<ChangeRecord[]>;
  /** Calls `onNotice` for every notice on the channels, from any process, in commit order. */
  listen(channels: readonly string[], onNotice: (channel: string, payload: string) => void, onGap: () => void): Promise<void>;
  /**
   * Sends notices, in their own short transaction. (A notice sent inside a
   * writing transaction would hold PostgreSQL's cluster-wide notify lock
   * through that transaction's flush to disk, so commits could not share
   * flushes any more.)
   */
  notify(channel: string, payloads: readonly string[]): Promise<void>;
  insertTicket(ticketHash: string, ticket: TicketRecord): Promise<void>;
  /** Deletes the ticket and returns it, or null when it is unknown (or already taken). */
  takeTicket(ticketHash: string): Promise<TicketRecord | null>;
  deleteExpiredTickets(now: number): Promise<void>;
}
