import pg from 'pg';
import type {
  AccountRecord,
  ChangeRecord,
  HistoryRecord,
  LockedVaults,
  LockedWrite,
  NoteRecord,
  OpRecord,
  PreferencesRecord,
  SharedStorage,
  TicketRecord,
  TokenRecord,
} from './storage';
import { lockedVaults, loadNoteWith, loadOpsWith, noteFromRow, writeLocked, type NoteRow } from './postgres-notes';
import { MIGRATIONS } from './postgres-schema';

// PostgreSQL through a pool of connections, shared by any number of server
// processes. Every statement is fixed text with positional parameters; each
// call is one statement or one transaction.
//
// Durability: every connection runs with synchronous_commit on, whatever the
// server's default, so a COMMIT returns only once the change is flushed, and
// every read sees committed (durable) data only. A COMMIT whose answer is
// lost counts as failed: the caller reports a failure for a change that may
// have been stored, never the other way round.
//
// Concurrency: note writes happen only in `lockVaults`, which locks the
// vaults' rows (in id order, so two processes never deadlock) before reading
// anything it will change. Revisions and change counters are read and raised
// under that lock, so no two processes ever hand out the same one, and a
// vault's counter values commit in ascending order.

/** Connections per process: one per commit lane of the note service plus reads. */
const POOL_SIZE = 12;
/**
 * Connections kept apart for what other processes wait on (notices, reads of
 * the change log): behind transactions queued for a vault's lock, they would
 * hold up every other process's deliveries too.
 */
const SIDE_POOL_SIZE = 2;
const LISTEN_RETRY_MS = 500;
/** One lock id for migrations, so that processes starting together migrate once. */
const MIGRATION_LOCK = 0x7a71_5f31;

// 64-bit integers as numbers: every value stored here (times, revisions,
// counters) is far below 2^53.
const types = {
  getTypeParser: (oid: number, format?: string) =>
    oid === 20 ? (v: string) => Number(v) : pg.types.getTypeParser(oid, format as 'text'),
};

export class PostgresStorage implements SharedStorage {
  private readonly pool: pg.Pool;
  private readonly side: pg.Pool;
  private readonly config: pg.ClientConfig;
  private listener: pg.Client | null = null;
  private closed = false;

  private constructor(url: string) {
    this.config = {
      connectionString: url,
      types,
      keepAlive: true,
      // A transaction left open by a stuck process must not hold a vault's lock for long.
      options: '-c synchronous_commit=on -c idle_in_transaction_session_timeout=60000',
    };
    this.pool = new pg.Pool({ ...this.config, max: POOL_SIZE });
    this.side = new pg.Pool({ ...this.config, max: SIDE_POOL_SIZE });
    // An idle connection that breaks is dropped by the pool; the next query opens another.
    this.pool.on('error', () => {});
    this.side.on('error', () => {});
  }

  static async open(url: string): Promise<PostgresStorage> {
    const storage = new PostgresStorage(url);
    try {
      await storage.migrate();
    } catch (e) {
      await storage.close();
      throw e;
    }
    return storage;
  }

  private async migrate(): Promise<void> {
    await this.transaction(async (c) => {
      await c.query('SELECT pg_advisory_xact_lock($1)', [MIGRATION_LOCK]);
      await c.query('CREATE TABLE IF NOT EXISTS zelvaquip_schema (version INTEGER NOT NULL)');
      const r = await c.query<{ version: number }>('SELECT version FROM zelvaquip_schema');
      const version = r.rows.length ? r.rows[0].version : 0;
      if (version > MIGRATIONS.length) throw new Error(`database schema ${version} is newer than this server`);
      for (let v = version; v < MIGRATIONS.length; v++) await c.query(MIGRATIONS[v]);
      if (r.rows.length === 0) await c.query('INSERT INTO zelvaquip_schema (version) VALUES ($1)', [MIGRATIONS.length]);
      else await c.query('UPDATE zelvaquip_schema SET version = $1', [MIGRATIONS.length]);
    });
  }

  private async transaction<T>(run: (c: pg.PoolClient) => Promise<T>): Promise<T> {
    const c = await this.pool.connect();
    let broken: Error | undefined;
    try {
      await c.query('BEGIN');
      const result = await run(c);
      await c.query('COMMIT');
      return result;
    } catch (e) {
      await c.query('ROLLBACK').catch((r: unknown) => {
        broken = r instanceof Error ? r : new Error(String(r));
      });
      throw e;
    } finally {
      c.release(broken);
    }
  }

  async healthy(): Promise<boolean> {
    try {
      return (await this.pool.query('SELECT 1 AS ok')).rows.length === 1;
    } catch {
      return false;
    }
  }

  async close(): Promise<void> {
    this.closed = true;
    const listener = this.listener;
    this.listener = null;
    await listener?.end().catch(() => {});
    await this.pool.end().catch(() => {});
    await this.side.end().catch(() => {});
  }

  async createInvite(codeHash: string, now: number): Promise<void> {
    await this.pool.query('INSERT INTO invites (hash, created_at) VALUES ($1, $2)', [codeHash, now]);
  }

  async register(codeHash: string, a: AccountRecord): Promise<'ok' | 'invite' | 'email'> {
    try {
      return await this.transaction(async (c) => {
        if ((await c.query('SELECT 1 FROM accounts WHERE email = $1', [a.email])).rows.length) return 'email';
        const used = await c.query('UPDATE invites SET used_at = $1 WHERE hash = $2 AND used_at IS NULL', [a.createdAt, codeHash]);
        if (used.rowCount !== 1) return 'invite';
        await c.query('INSERT INTO accounts (id, email, password_hash, vault_id, created_at) VALUES ($1, $2, $3, $4, $5)', [
          a.id,
          a.email,
          a.passwordHash,
          a.vaultId,
          a.createdAt,
        ]);
        await c.query('INSERT INTO vaults (id, seq) VALUES ($1, 0)', [a.vaultId]);
        return 'ok';
      });
    } catch (e) {
      // Another process registered the address at the same moment.
      if ((e as { code?: string }).code === '23505' && /email/.test((e as { constraint?: string }).constraint ?? '')) return 'email';
      throw e;
    }
  }

  async findAccountByEmail(email: string): Promise<AccountRecord | null> {
    const r = await this.pool.query<{ id: string; email: string; password_hash: string; vault_id: string; created_at: number }>(
      'SELECT id, email, password_hash, vault_id, created_at FROM accounts WHERE email = $1',
      [email],
    );
    if (!r.rows.length) return null;
    const a = r.rows[0];
    return { id: a.id, email: a.email, passwordHash: a.password_hash, vaultId: a.vault_id, createdAt: a.created_at };
  }

  async insertToken(tokenHash: string, t: TokenRecord, now: number): Promise<void> {
    await this.pool.query('INSERT INTO tokens (hash, account_id, vault_id, created_at, expires_at) VALUES ($1, $2, $3, $4, $5)', [
      tokenHash,
      t.accountId,
      t.vaultId,
      now,
      t.expiresAt,
    ]);
  }

  async findToken(tokenHash: string): Promise<TokenRecord | null> {
    const r = await this.pool.query<{ account_id: string; vault_id: string; expires_at: number }>(
      'SELECT account_id, vault_id, expires_at FROM tokens WHERE hash = $1',
      [tokenHash],
    );
    return r.rows.length ? { accountId: r.rows[0].account_id, vaultId: r.rows[0].vault_id, expiresAt: r.rows[0].expires_at } : null;
  }

  async deleteToken(tokenHash: string): Promise<void> {
    await this.pool.query('DELETE FROM tokens WHERE hash = $1', [tokenHash]);
  }

  async deleteExpiredTokens(now: number): Promise<void> {
    await this.pool.query('DELETE FROM tokens WHERE expires_at <= $1', [now]);
  }

  async vaultSeq(vaultId: string): Promise<number> {
    const r = await this.side.query<{ seq: number }>('SELECT seq FROM vaults WHERE id = $1', [vaultId]);
    return r.rows.length ? r.rows[0].seq : 0;
  }

  async vaultSeqs(vaultIds: readonly string[]): Promise<Map<string, number>> {
    const r = await this.side.query<{ id: string; seq: number }>('SELECT id, seq FROM vaults WHERE id = ANY($1::text[])', [vaultIds]);
    return new Map(r.rows.map((row) => [row.id, row.seq]));
  }

  loadNote(vaultId: string, noteId: string): Promise<NoteRecord | null> {
    return loadNoteWith(this.pool, vaultId, noteId);
  }

  loadOps(vaultId: string, noteId: string, afterRev: number, limit: number): Promise<OpRecord[]> {
    return loadOpsWith(this.pool, vaultId, noteId, afterRev, limit);
  }

  async lockVaults<T>(vaultIds: readonly string[], work: (locked: LockedVaults) => Promise<LockedWrite<T>>): Promise<T> {
    const ids = [...new Set(vaultIds)].sort();
    return this.transaction(async (c) => {
      // Rows are locked in the order the sort returns them.
      const lock = 'SELECT id, seq FROM vaults WHERE id = ANY($1::text[]) ORDER BY id FOR UPDATE';
      let rows = (await c.query<{ id: string; seq: number }>(lock, [ids])).rows;
      if (rows.length < ids.length) {
        await c.query('INSERT INTO vaults (id, seq) SELECT unnest($1::text[]), 0 ON CONFLICT (id) DO NOTHING', [ids]);
        rows = (await c.query<{ id: string; seq: number }>(lock, [ids])).rows;
      }
      const locked = lockedVaults(c, new Map(rows.map((r) => [r.id, r.seq])));
      const w = await work(locked);
      await writeLocked(c, w);
      return w.result;
    });
  }

  async changesBetween(vaultId: string, fromSeq: number, toSeq: number | null): Promise<ChangeRecord[]> {
    const r = await this.side.query<{ seq: number; note_id: string; rev: number; op: string | null }>(
      `SELECT c.seq, c.note_id, c.rev, o.op FROM change_log c
       LEFT JOIN note_ops o ON o.vault_id = c.vault_id AND o.note_id = c.note_id AND o.rev = c.rev
       WHERE c.vault_id = $1 AND c.seq >= $2 AND ($3::bigint IS NULL OR c.seq <= $3)
       ORDER BY c.seq LIMIT 10000`,
      [vaultId, fromSeq, toSeq],
    );
    return r.rows.map((x) => ({ seq: x.seq, noteId: x.note_id, rev: x.rev, op: x.op }));
  }

  async listen(channels: readonly string[], onNotice: (channel: string, payload: string) => void, onGap: () => void): Promise<void> {
    const connect = async (): Promise<void> => {
      const client = new pg.Client(this.config);
      client.on('notification', (n) => onNotice(n.channel, n.payload ?? ''));
      client.on('error', () => {});
      client.on('end', () => {
        if (this.listener === client) this.listener = null;
        if (!this.closed) setTimeout(reconnect, LISTEN_RETRY_MS).unref();
      });
      await client.connect();
      for (const channel of channels) await client.query(`LISTEN ${client.escapeIdentifier(channel)}`);
      if (this.closed) {
        await client.end();
        return;
      }
      this.listener = client;
    };
    // Notices sent while no connection listened are lost: the caller reads what it missed.
    const reconnect = (): void => {
      if (this.closed) return;
      connect().then(onGap, () => {
        if (!this.closed) setTimeout(reconnect, LISTEN_RETRY_MS).unref();
      });
    };
    await connect();
  }

  async notify(channel: string, payloads: readonly string[]): Promise<void> {
    if (payloads.length) await this.side.query('SELECT pg_notify($1, p) FROM unnest($2::text[]) AS p', [channel, payloads]);
  }

  async insertTicket(ticketHash: string, t: TicketRecord): Promise<void> {
    await this.pool.query('INSERT INTO live_tickets (hash, account_id, vault_id, expires_at) VALUES ($1, $2, $3, $4)', [
      ticketHash,
      t.accountId,
      t.vaultId,
      t.expiresAt,
    ]);
  }

  async takeTicket(ticketHash: string): Promise<TicketRecord | null> {
    const r = await this.pool.query<{ account_id: string; vault_id: string; expires_at: number }>(
      'DELETE FROM live_tickets WHERE hash = $1 RETURNING account_id, vault_id, expires_at',
      [ticketHash],
    );
    return r.rows.length ? { accountId: r.rows[0].account_id, vaultId: r.rows[0].vault_id, expiresAt: r.rows[0].expires_at } : null;
  }

  async deleteExpiredTickets(now: number): Promise<void> {
    await this.pool.query('DELETE FROM live_tickets WHERE expires_at <= $1', [now]);
  }

  async changesSince(vaultId: string, since: number): Promise<{ seq: number; notes: NoteRecord[] }> {
    // One statement, so one snapshot: the counter matches the rows exactly.
    const r = await this.pool.query<NoteRow & { vault_seq: number | null }>(
      `SELECT v.seq AS vault_seq, n.vault_id, n.id, n.rev, n.seq, n.content, n.updated_at, n.deleted_at
       FROM (SELECT $1::text AS id) k
       LEFT JOIN vaults v ON v.id = k.id
       LEFT JOIN notes n ON n.vault_id = k.id AND n.seq > $2
       ORDER BY n.seq`,
      [vaultId, since],
    );
    const seq = r.rows.length ? (r.rows[0].vault_seq ?? 0) : 0;
    return { seq, notes: r.rows.filter((row) => row.id !== null).map(noteFromRow) };
  }

  async historySince(vaultId: string, since: number): Promise<HistoryRecord[]> {
    const r = await this.pool.query<{ note_id: string; content: Buffer; saved_at: number; deleted: boolean }>(
      'SELECT note_id, content, saved_at, deleted FROM history WHERE vault_id = $1 AND saved_at >= $2 ORDER BY saved_at DESC, id DESC',
      [vaultId, since],
    );
    return r.rows.map((h) => ({ vaultId, noteId: h.note_id, content: h.content.toString('utf8'), savedAt: h.saved_at, deleted: h.deleted }));
  }

  async deleteHistoryBefore(time: number): Promise<void> {
    await this.pool.query('DELETE FROM history WHERE saved_at < $1', [time]);
  }

  async forEachVaultText(vaultId: string, visit: (text: string) => void): Promise<void> {
    const live = await this.pool.query<{ content: Buffer }>('SELECT content FROM notes WHERE vault_id = $1 AND deleted_at IS NULL', [vaultId]);
    for (const r of live.rows) visit(r.content.toString('utf8'));
    const old = await this.pool.query<{ content: Buffer }>('SELECT content FROM history WHERE vault_id = $1', [vaultId]);
    for (const r of old.rows) visit(r.content.toString('utf8'));
  }

  async loadPreferences(vaultId: string): Promise<PreferencesRecord | null> {
    const r = await this.pool.query<{ revision: number; prefs_values: string; pins: string }>(
      'SELECT revision, prefs_values, pins FROM preferences WHERE vault_id = $1',
      [vaultId],
    );
    if (!r.rows.length) return null;
    return { revision: r.rows[0].revision, values: JSON.parse(r.rows[0].prefs_values), pins: JSON.parse(r.rows[0].pins) };
  }

  async updatePreferences(
    vaultId: string,
    merge: (current: PreferencesRecord | null) => { next: PreferencesRecord; changed: boolean },
  ): Promise<PreferencesRecord> {
    return this.transaction(async (c) => {
      // The row may not exist yet, so the lock is on the vault's key instead.
      await c.query('SELECT pg_advisory_xact_lock(hashtextextended($1, 0))', [`preferences\n${vaultId}`]);
      const r = await c.query<{ revision: number; prefs_values: string; pins: string }>(
        'SELECT revision, prefs_values, pins FROM preferences WHERE vault_id = $1',
        [vaultId],
      );
      const current = r.rows.length ? { revision: r.rows[0].revision, values: JSON.parse(r.rows[0].prefs_values), pins: JSON.parse(r.rows[0].pins) } : null;
      const { next, changed } = merge(current);
      if (changed) {
        await c.query(
          `INSERT INTO preferences (vault_id, revision, prefs_values, pins) VALUES ($1, $2, $3, $4)
           ON CONFLICT (vault_id) DO UPDATE SET revision = excluded.revision, prefs_values = excluded.prefs_values, pins = excluded.pins`,
          [vaultId, next.revision, JSON.stringify(next.values), JSON.stringify(next.pins)],
        );
      }
      return next;
    });
  }
}
