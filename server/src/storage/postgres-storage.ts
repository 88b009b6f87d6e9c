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
/** Changes kept in the log per vault, for processes catching up. */
export const CHANGES_KEPT = 10_000;
const LISTEN_RETRY_MS = 500;
/** One lock id for migrations, so that processes starting together migrate once. */
const MIGRATION_LOCK = 0x7a71_5f31;

// 64-bit integers as numbers: every value stored here (times, revisions,
// counters) is far below 2^53.
const types = {
  getTypeParser: (oid: number, format?: string) =>
    oid === 20 ? (v: string) => Number(v) : pg.types.getTypeParser(oid, format as 'text'),
};

interface NoteRow {
  vault_id: string;
  id: string;
  rev: number;
  seq: number;
  content: Buffer;
  updated_at: number;
  deleted_at: number | null;
}

const NOTE_COLUMNS = 'vault_id, id, rev, seq, content, updated_at, deleted_at';

function noteFromRow(r: NoteRow): NoteRecord {
  return {
    vaultId: r.vault_id,
    id: r.id,
    rev: r.rev,
    seq: r.seq,
    content: r.content.toString('utf8'),
    updatedAt: r.updated_at,
    deletedAt: r.deleted_at,
  };
}

const bytes = (text: string): Buffer => Buffer.from(text, 'utf8');

type Queryable = Pick<pg.PoolClient, 'query'>;

async function loadNoteWith(q: Queryable, vaultId: string, noteId: string): Promise<NoteRecord | null> {
  const r = await q.query<NoteRow>(`SELECT ${NOTE_COLUMNS} FROM notes WHERE vault_id = $1 AND id = $2`, [vaultId, noteId]);
  return r.rows.length ? noteFromRow(r.rows[0]) : null;
}

async function loadOpsWith(q: Queryable, vaultId: string, noteId: string, afterRev: number, limit: number): Promise<OpRecord[]> {
  const r = await q.query<OpRecord>(
    'SELECT rev, op FROM note_ops WHERE vault_id = $1 AND note_id = $2 AND rev > $3 ORDER BY rev LIMIT $4',
    [vaultId, noteId, afterRev, limit],
  );
  return r.rows;
}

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
    const r = await this.pool.query<{ seq: number }>('SELECT seq FROM vaults WHERE id = $1', [vaultId]);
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
      const locked: LockedVaults = {
        seqs: new Map(rows.map((r) => [r.id, r.seq])),
        revisions: async (notes) => {
          const r = await c.query<{ vault_id: string; id: string; rev: number }>(
            `SELECT n.vault_id, n.id, n.rev FROM notes n
             JOIN unnest($1::text[], $2::text[]) AS k(vault_id, id) ON n.vault_id = k.vault_id AND n.id = k.id`,
            [notes.map((n) => n.vaultId), notes.map((n) => n.noteId)],
          );
          return new Map(r.rows.map((row) => [`${row.vault_id}\n${row.id}`, row.rev]));
        },
        loadNotes: async (notes) => {
          const r = await c.query<NoteRow>(
            `SELECT ${NOTE_COLUMNS.replace(/(\w+)/g, 'n.$1')} FROM notes n
             JOIN unnest($1::text[], $2::text[]) AS k(vault_id, id) ON n.vault_id = k.vault_id AND n.id = k.id`,
            [notes.map((n) => n.vaultId), notes.map((n) => n.noteId)],
          );
          return new Map(r.rows.map((row) => [`${row.vault_id}\n${row.id}`, noteFromRow(row)]));
        },
        loadOps: async (notes) => {
          const r = await c.query<{ vault_id: string; note_id: string; rev: number; op: string }>(
            `SELECT o.vault_id, o.note_id, o.rev, o.op FROM note_ops o
             JOIN unnest($1::text[], $2::text[], $3::bigint[]) AS k(vault_id, note_id, after)
               ON o.vault_id = k.vault_id AND o.note_id = k.note_id AND o.rev > k.after
             ORDER BY o.vault_id, o.note_id, o.rev`,
            [notes.map((n) => n.vaultId), notes.map((n) => n.noteId), notes.map((n) => n.afterRev)],
          );
          const ops = new Map<string, OpRecord[]>();
          for (const row of r.rows) {
            const key = `${row.vault_id}\n${row.note_id}`;
            let list = ops.get(key);
            if (!list) ops.set(key, (list = []));
            list.push({ rev: row.rev, op: row.op });
          }
          return ops;
        },
      };
      const w = await work(locked);
      await this.write(c, w);
      return w.result;
    });
  }

  /**
   * Writes a locked transaction's batch in one statement (one round trip):
   * data-modifying parts of a WITH run whether or not they are referenced.
   */
  private async write(c: pg.PoolClient, w: LockedWrite<unknown>): Promise<void> {
    const { notes, ops, history, vaultSeqs, opsBefore } = w.batch;
    // Every hundredth change of a vault trims its log.
    const trims = w.changes.filter((x) => x.seq % 100 === 0 && x.seq > CHANGES_KEPT);
    await c.query(
      `WITH
       n AS (
         INSERT INTO notes (${NOTE_COLUMNS})
         SELECT * FROM unnest($1::text[], $2::text[], $3::bigint[], $4::bigint[], $5::bytea[], $6::bigint[], $7::bigint[])
         ON CONFLICT (vault_id, id) DO UPDATE SET rev = excluded.rev, seq = excluded.seq,
           content = excluded.content, updated_at = excluded.updated_at, deleted_at = excluded.deleted_at),
       o AS (
         INSERT INTO note_ops (vault_id, note_id, rev, op)
         SELECT * FROM unnest($8::text[], $9::text[], $10::bigint[], $11::text[])),
       h AS (
         INSERT INTO history (vault_id, note_id, content, saved_at, deleted)
         SELECT * FROM unnest($12::text[], $13::text[], $14::bytea[], $15::bigint[], $16::boolean[])),
       v AS (
         UPDATE vaults SET seq = u.seq FROM unnest($17::text[], $18::bigint[]) AS u(id, seq) WHERE vaults.id = u.id),
       d AS (
         DELETE FROM note_ops USING unnest($19::text[], $20::text[], $21::bigint[]) AS x(vault_id, note_id, rev)
         WHERE note_ops.vault_id = x.vault_id AND note_ops.note_id = x.note_id AND note_ops.rev <= x.rev),
       l AS (
         INSERT INTO change_log (vault_id, seq, note_id, rev)
         SELECT * FROM unnest($22::text[], $23::bigint[], $24::text[], $25::bigint[])),
       t AS (
         DELETE FROM change_log USING unnest($26::text[], $27::bigint[]) AS x(vault_id, seq)
         WHERE change_log.vault_id = x.vault_id AND change_log.seq <= x.seq)
       SELECT 1`,
      [
        notes.map((n) => n.vaultId),
        notes.map((n) => n.id),
        notes.map((n) => n.rev),
        notes.map((n) => n.seq),
        notes.map((n) => bytes(n.content)),
        notes.map((n) => n.updatedAt),
        notes.map((n) => n.deletedAt),
        ops.map((o) => o.vaultId),
        ops.map((o) => o.noteId),
        ops.map((o) => o.rev),
        ops.map((o) => o.op),
        history.map((h) => h.vaultId),
        history.map((h) => h.noteId),
        history.map((h) => bytes(h.content)),
        history.map((h) => h.savedAt),
        history.map((h) => h.deleted),
        [...vaultSeqs.keys()],
        [...vaultSeqs.values()],
        opsBefore.map((p) => p.vaultId),
        opsBefore.map((p) => p.noteId),
        opsBefore.map((p) => p.rev),
        w.changes.map((x) => x.vaultId),
        w.changes.map((x) => x.seq),
        w.changes.map((x) => x.noteId),
        w.changes.map((x) => x.rev),
        trims.map((x) => x.vaultId),
        trims.map((x) => x.seq - CHANGES_KEPT),
      ],
    );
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
