import type pg from 'pg';
import type { LockedVaults, LockedWrite, NoteRecord, OpRecord } from './storage';

// The notes' statements on PostgreSQL: rows to records, the reads a locked
// transaction makes, and the write that ends it. Texts clients wrote are
// stored as UTF-8 bytes (see postgres-schema.ts).

/** Changes kept in the log per vault, for processes catching up. */
export const CHANGES_KEPT = 10_000;

export interface NoteRow {
  vault_id: string;
  id: string;
  rev: number;
  seq: number;
  content: Buffer;
  updated_at: number;
  deleted_at: number | null;
}

export const NOTE_COLUMNS = 'vault_id, id, rev, seq, content, updated_at, deleted_at';

export function noteFromRow(r: NoteRow): NoteRecord {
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

export const bytes = (text: string): Buffer => Buffer.from(text, 'utf8');

export type Queryable = Pick<pg.PoolClient, 'query'>;

export async function loadNoteWith(q: Queryable, vaultId: string, noteId: string): Promise<NoteRecord | null> {
  const r = await q.query<NoteRow>(`SELECT ${NOTE_COLUMNS} FROM notes WHERE vault_id = $1 AND id = $2`, [vaultId, noteId]);
  return r.rows.length ? noteFromRow(r.rows[0]) : null;
}

export async function loadOpsWith(q: Queryable, vaultId: string, noteId: string, afterRev: number, limit: number): Promise<OpRecord[]> {
  const r = await q.query<OpRecord>(
    'SELECT rev, op FROM note_ops WHERE vault_id = $1 AND note_id = $2 AND rev > $3 ORDER BY rev LIMIT $4',
    [vaultId, noteId, afterRev, limit],
  );
  return r.rows;
}


export function lockedVaults(c: Queryable, seqs: ReadonlyMap<string, number>): LockedVaults {
  return {
    seqs,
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
}

/**
 * Writes a locked transaction's batch in one statement (one round trip):
 * data-modifying parts of a WITH run whether or not they are referenced.
 */
export async function writeLocked(c: Queryable, w: LockedWrite<unknown>): Promise<void> {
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
