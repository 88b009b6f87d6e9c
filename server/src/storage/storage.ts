// The server's persistent state, behind one interface so that another
// database can replace SQLite without touching the services.
//
// Invariants every implementation keeps:
//   - a promise resolves only after its writes are durable (the services
//     acknowledge nothing before that);
//   - `commitNotes` applies a whole batch or nothing;
//   - calls are applied in the order they are made;
//   - after a failed `commitNotes`, later ones fail without writing until
//     `resume` (they were built on the state the failed one would have made).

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
  commitNotes(batch: NoteBatch): Promise<void>;
  resume(): void;
  /** Notes changed after `since` and the counter they were read at, from one snapshot. */
  changesSince(vaultId: string, since: number): Promise<{ seq: number; notes: NoteRecord[] }>;
  historySince(vaultId: string, since: number): Promise<HistoryRecord[]>;
  deleteHistoryBefore(time: number): Promise<void>;
  /** Calls `visit` with the text of every live note and every history entry of the vault. */
  forEachVaultText(vaultId: string, visit: (text: string) => void): Promise<void>;

  loadPreferences(vaultId: string): Promise<PreferencesRecord | null>;
  savePreferences(vaultId: string, prefs: PreferencesRecord): Promise<void>;
}
