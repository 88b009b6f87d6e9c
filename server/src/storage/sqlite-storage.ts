import Database from 'better-sqlite3';
import { closeSync, fstatSync, fsyncSync, openSync } from 'node:fs';
import { open, type FileHandle } from 'node:fs/promises';
import { dirname } from 'node:path';
import type {
  AccountRecord,
  HistoryRecord,
  NoteBatch,
  NoteRecord,
  OpRecord,
  PreferencesRecord,
  Storage,
  TokenRecord,
} from './storage';
import { MIGRATIONS } from './sqlite-schema';

// SQLite through one synchronous connection. Every statement is fixed text
// with positional parameters. Each method runs its statements to completion
// before it returns, so calls are applied in order.
//
// Writing transactions begin IMMEDIATE: a deferred one that read first could
// not wait for another connection's write lock (an `invite` command running
// beside the server) and would fail at once.
//
// Durability: WAL with synchronous=NORMAL, so a commit only writes its frames
// to the log, and then `durable` fdatasyncs the log on libuv's thread pool
// before the write's promise resolves. That is what synchronous=FULL does,
// except that the event loop keeps running during the flush: everything
// staged meanwhile is committed next and made durable by a flush of its own
// (a group commit; Linux makes a flush wait for pages another one is still
// writing). A failed flush marks the database broken: nothing more is
// acknowledged and /healthz fails. Reads that answer a client wait the same way, so no client
// ever sees a change that a crash could still take back. A change is never
// acknowledged before the flush that covers it has finished.
/** Log flushes running at once; each covers every write made before it began. */
const MAX_FLUSHES = 3;

interface NoteRow {
  vault_id: string;
  id: string;
  rev: number;
  seq: number;
  content: string;
  updated_at: number;
  deleted_at: number | null;
}

function noteFromRow(r: NoteRow): NoteRecord {
  return {
    vaultId: r.vault_id,
    id: r.id,
    rev: r.rev,
    seq: r.seq,
    content: r.content,
    updatedAt: r.updated_at,
    deletedAt: r.deleted_at,
  };
}

export class SqliteStorage implements Storage {
  private readonly db: Database.Database;
  private readonly stmt;
  private readonly walPath: string;
  /** Writes made so far, and how many of them the last finished flush covered. */
  private writes = 0;
  private flushed = 0;
  private flushingCovers = 0;
  private walHandle: Promise<FileHandle | null> | null = null;
  private activeFlushes = 0;
  private lastFlush: Promise<void> | null = null;
  /** Set by a failed batch; later batches are refused until `resume`. */
  private refused: Error | null = null;
  /** Set by a failed flush: what was written may not be on disk, so nothing more is acknowledged. */
  private broken: Error | null = null;

  constructor(path: string) {
    this.db = new Database(path);
    this.walPath = `${path}-wal`;
    this.db.pragma('journal_mode = WAL');
    this.db.pragma('synchronous = NORMAL');
    this.db.pragma('busy_timeout = 5000');
    this.db.pragma('foreign_keys = ON');
    this.migrate();
    // The log and database files must themselves survive a crash.
    const dir = openSync(dirname(path), 'r');
    try {
      fsyncSync(dir);
    } finally {
      closeSync(dir);
    }
    const db = this.db;
    this.stmt = {
      insertInvite: db.prepare('INSERT INTO invites (hash, created_at) VALUES (?, ?)'),
      useInvite: db.prepare('UPDATE invites SET used_at = ? WHERE hash = ? AND used_at IS NULL'),
      emailTaken: db.prepare('SELECT 1 FROM accounts WHERE email = ?'),
      insertAccount: db.prepare(
        'INSERT INTO accounts (id, email, password_hash, vault_id, created_at) VALUES (?, ?, ?, ?, ?)',
      ),
      insertVault: db.prepare('INSERT INTO vaults (id, seq) VALUES (?, 0)'),
      accountByEmail: db.prepare(
        'SELECT id, email, password_hash, vault_id, created_at FROM accounts WHERE email = ?',
      ),
      insertToken: db.prepare(
        'INSERT INTO tokens (hash, account_id, vault_id, created_at, expires_at) VALUES (?, ?, ?, ?, ?)',
      ),
      findToken: db.prepare('SELECT account_id, vault_id, expires_at FROM tokens WHERE hash = ?'),
      deleteToken: db.prepare('DELETE FROM tokens WHERE hash = ?'),
      deleteExpired: db.prepare('DELETE FROM tokens WHERE expires_at <= ?'),
      vaultSeq: db.prepare('SELECT seq FROM vaults WHERE id = ?'),
      upsertVaultSeq: db.prepare(
        'INSERT INTO vaults (id, seq) VALUES (?, ?) ON CONFLICT (id) DO UPDATE SET seq = excluded.seq',
      ),
      loadNote: db.prepare(
        'SELECT vault_id, id, rev, seq, content, updated_at, deleted_at FROM notes WHERE vault_id = ? AND id = ?',
      ),
      upsertNote: db.prepare(
        `INSERT INTO notes (vault_id, id, rev, seq, content, updated_at, deleted_at)
         VALUES (?, ?, ?, ?, ?, ?, ?)
         ON CONFLICT (vault_id, id) DO UPDATE SET rev = excluded.rev, seq = excluded.seq,
           content = excluded.content, updated_at = excluded.updated_at,
           deleted_at = excluded.deleted_at`,
      ),
      loadOps: db.prepare(
        'SELECT rev, op FROM note_ops WHERE vault_id = ? AND note_id = ? AND rev > ? ORDER BY rev LIMIT ?',
      ),
      insertOp: db.prepare('INSERT INTO note_ops (vault_id, note_id, rev, op) VALUES (?, ?, ?, ?)'),
      deleteOps: db.prepare('DELETE FROM note_ops WHERE vault_id = ? AND note_id = ? AND rev <= ?'),
      insertHistory: db.prepare(
        'INSERT INTO history (vault_id, note_id, content, saved_at, deleted) VALUES (?, ?, ?, ?, ?)',
      ),
      changesSince: db.prepare(
        'SELECT vault_id, id, rev, seq, content, updated_at, deleted_at FROM notes WHERE vault_id = ? AND seq > ? ORDER BY seq',
      ),
      historySince: db.prepare(
        'SELECT note_id, content, saved_at, deleted FROM history WHERE vault_id = ? AND saved_at >= ? ORDER BY saved_at DESC, rowid DESC',
      ),
      deleteHistory: db.prepare('DELETE FROM history WHERE saved_at < ?'),
      liveTexts: db.prepare('SELECT content FROM notes WHERE vault_id = ? AND deleted_at IS NULL'),
      historyTexts: db.prepare('SELECT content FROM history WHERE vault_id = ?'),
      loadPrefs: db.prepare('SELECT revision, prefs_values, pins FROM preferences WHERE vault_id = ?'),
      savePrefs: db.prepare(
        `INSERT INTO preferences (vault_id, revision, prefs_values, pins) VALUES (?, ?, ?, ?)
         ON CONFLICT (vault_id) DO UPDATE SET revision = excluded.revision,
           prefs_values = excluded.prefs_values, pins = excluded.pins`,
      ),
    };
  }

  private migrate(): void {
    const version = this.db.pragma('user_version', { simple: true }) as number;
    for (let v = version; v < MIGRATIONS.length; v++) {
      this.db.transaction(() => {
        this.db.exec(MIGRATIONS[v]);
        this.db.pragma(`user_version = ${v + 1}`);
      })();
    }
  }

  /**
   * Resolves once every write made before the call is on disk. A flush that
   * started before the latest write cannot cover it, so another one starts
   * at once (up to MAX_FLUSHES at a time) rather than waiting for it.
   */
  private durable(): Promise<void> {
    if (this.broken) return Promise.reject(this.broken);
    if (this.flushed === this.writes) return Promise.resolve();
    if (this.lastFlush && this.flushingCovers === this.writes) return this.lastFlush;
    if (this.activeFlushes >= MAX_FLUSHES && this.lastFlush) {
      return this.lastFlush.then(() => this.durable());
    }
    const covers = this.writes;
    this.activeFlushes++;
    const flush = this.flushLog().then(
      () => {
        this.activeFlushes--;
        this.flushed = Math.max(this.flushed, covers);
      },
      (e: unknown) => {
        this.activeFlushes--;
        this.broken = e instanceof Error ? e : new Error(String(e));
        throw this.broken;
      },
    );
    this.flushingCovers = covers;
    this.lastFlush = flush;
    return flush;
  }

  private async flushLog(): Promise<void> {
    const handle = await this.logHandle();
    if (handle) await handle.datasync();
  }

  /**
   * The log's descriptor, opened once and shared by concurrent flushes. The
   * log keeps its inode while the database is open (SQLite removes it only
   * when the last connection closes); a descriptor of an unlinked file is
   * replaced. Null when there is no log: every commit is in the database.
   */
  private async logHandle(): Promise<FileHandle | null> {
    if (this.walHandle) {
      const handle = await this.walHandle;
      if (!handle || fstatSync(handle.fd).nlink > 0) return handle;
      this.walHandle = null;
      await handle.close().catch(() => {});
    }
    this.walHandle ??= open(this.walPath, 'r').catch((e: NodeJS.ErrnoException) => {
      this.walHandle = null;
      if (e.code === 'ENOENT') return null;
      throw e;
    });
    return this.walHandle;
  }

  /** Runs a write and resolves once it is durable. */
  private async write<T>(run: () => T): Promise<T> {
    const result = run();
    this.writes++;
    await this.durable();
    return result;
  }

  /** Runs a read and resolves once everything it could have seen is durable. */
  private async read<T>(run: () => T): Promise<T> {
    const result = run();
    await this.durable();
    return result;
  }

  async healthy(): Promise<boolean> {
    if (this.broken) return false;
    try {
      return this.db.prepare('SELECT 1 AS ok').get() !== undefined;
    } catch {
      return false;
    }
  }

  async close(): Promise<void> {
    await this.lastFlush?.catch(() => {});
    const handle = await this.walHandle?.catch(() => null);
    await handle?.close();
    this.walHandle = null;
    if (this.db.open) this.db.close();
  }

  async createInvite(codeHash: string, now: number): Promise<void> {
    await this.write(() => this.stmt.insertInvite.run(codeHash, now));
  }

  async register(codeHash: string, a: AccountRecord): Promise<'ok' | 'invite' | 'email'> {
    return this.write(this.db.transaction((): 'ok' | 'invite' | 'email' => {
      if (this.stmt.emailTaken.get(a.email) !== undefined) return 'email';
      if (this.stmt.useInvite.run(a.createdAt, codeHash).changes !== 1) return 'invite';
      this.stmt.insertAccount.run(a.id, a.email, a.passwordHash, a.vaultId, a.createdAt);
      this.stmt.insertVault.run(a.vaultId);
      return 'ok';
    }).immediate);
  }

  async findAccountByEmail(email: string): Promise<AccountRecord | null> {
    const r = this.stmt.accountByEmail.get(email) as
      | { id: string; email: string; password_hash: string; vault_id: string; created_at: number }
      | undefined;
    if (!r) return null;
    return { id: r.id, email: r.email, passwordHash: r.password_hash, vaultId: r.vault_id, createdAt: r.created_at };
  }

  async insertToken(tokenHash: string, t: TokenRecord, now: number): Promise<void> {
    await this.write(() => this.stmt.insertToken.run(tokenHash, t.accountId, t.vaultId, now, t.expiresAt));
  }

  async findToken(tokenHash: string): Promise<TokenRecord | null> {
    const r = this.stmt.findToken.get(tokenHash) as
      | { account_id: string; vault_id: string; expires_at: number }
      | undefined;
    return r ? { accountId: r.account_id, vaultId: r.vault_id, expiresAt: r.expires_at } : null;
  }

  async deleteToken(tokenHash: string): Promise<void> {
    await this.write(() => this.stmt.deleteToken.run(tokenHash));
  }

  async deleteExpiredTokens(now: number): Promise<void> {
    await this.write(() => this.stmt.deleteExpired.run(now));
  }

  async vaultSeq(vaultId: string): Promise<number> {
    const r = this.stmt.vaultSeq.get(vaultId) as { seq: number } | undefined;
    return r ? r.seq : 0;
  }

  async loadNote(vaultId: string, noteId: string): Promise<NoteRecord | null> {
    const r = this.stmt.loadNote.get(vaultId, noteId) as NoteRow | undefined;
    return r ? noteFromRow(r) : null;
  }

  async loadOps(vaultId: string, noteId: string, afterRev: number, limit: number): Promise<OpRecord[]> {
    return this.stmt.loadOps.all(vaultId, noteId, afterRev, limit) as OpRecord[];
  }

  resume(): void {
    this.refused = null;
  }

  async commitNotes(batch: NoteBatch): Promise<void> {
    if (this.refused) throw this.refused;
    const s = this.stmt;
    const commit = this.db.transaction(() => {
      for (const n of batch.notes) {
        s.upsertNote.run(n.vaultId, n.id, n.rev, n.seq, n.content, n.updatedAt, n.deletedAt);
      }
      for (const o of batch.ops) s.insertOp.run(o.vaultId, o.noteId, o.rev, o.op);
      for (const h of batch.history) s.insertHistory.run(h.vaultId, h.noteId, h.content, h.savedAt, h.deleted ? 1 : 0);
      for (const [vaultId, seq] of batch.vaultSeqs) s.upsertVaultSeq.run(vaultId, seq);
      for (const p of batch.opsBefore) s.deleteOps.run(p.vaultId, p.noteId, p.rev);
    }).immediate;
    try {
      commit();
    } catch (e) {
      this.refused = e instanceof Error ? e : new Error(String(e));
      throw e;
    }
    this.writes++;
    await this.durable();
  }

  async changesSince(vaultId: string, since: number): Promise<{ seq: number; notes: NoteRecord[] }> {
    // One read transaction, so the counter matches the rows exactly.
    return this.read(
      this.db.transaction(() => {
        const r = this.stmt.vaultSeq.get(vaultId) as { seq: number } | undefined;
        const rows = this.stmt.changesSince.all(vaultId, since) as NoteRow[];
        return { seq: r ? r.seq : 0, notes: rows.map(noteFromRow) };
      }),
    );
  }

  async historySince(vaultId: string, since: number): Promise<HistoryRecord[]> {
    const rows = (await this.read(() => this.stmt.historySince.all(vaultId, since))) as {
      note_id: string;
      content: string;
      saved_at: number;
      deleted: number;
    }[];
    return rows.map((r) => ({
      vaultId,
      noteId: r.note_id,
      content: r.content,
      savedAt: r.saved_at,
      deleted: r.deleted !== 0,
    }));
  }

  async deleteHistoryBefore(time: number): Promise<void> {
    await this.write(() => this.stmt.deleteHistory.run(time));
  }

  async forEachVaultText(vaultId: string, visit: (text: string) => void): Promise<void> {
    for (const r of this.stmt.liveTexts.iterate(vaultId) as Iterable<{ content: string }>) visit(r.content);
    for (const r of this.stmt.historyTexts.iterate(vaultId) as Iterable<{ content: string }>) visit(r.content);
    await this.durable();
  }

  async loadPreferences(vaultId: string): Promise<PreferencesRecord | null> {
    const r = (await this.read(() => this.stmt.loadPrefs.get(vaultId))) as
      | { revision: number; prefs_values: string; pins: string }
      | undefined;
    if (!r) return null;
    return { revision: r.revision, values: JSON.parse(r.prefs_values), pins: JSON.parse(r.pins) };
  }

  async savePreferences(vaultId: string, p: PreferencesRecord): Promise<void> {
    await this.write(() => this.stmt.savePrefs.run(vaultId, p.revision, JSON.stringify(p.values), JSON.stringify(p.pins)));
  }
}
