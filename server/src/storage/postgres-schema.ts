// Schema of the server's PostgreSQL database, applied in steps recorded in
// zelvaquip_schema so that an existing database is upgraded in place. Texts
// that clients write (notes, history) are kept as UTF-8 bytes: PostgreSQL's
// text type cannot hold U+0000, which a note may contain.

export const MIGRATIONS: readonly string[] = [
  `
  CREATE TABLE invites (
    hash TEXT PRIMARY KEY,
    created_at BIGINT NOT NULL,
    used_at BIGINT
  );
  CREATE TABLE accounts (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    vault_id TEXT NOT NULL UNIQUE,
    created_at BIGINT NOT NULL
  );
  CREATE TABLE tokens (
    hash TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    vault_id TEXT NOT NULL,
    created_at BIGINT NOT NULL,
    expires_at BIGINT NOT NULL
  );
  CREATE INDEX tokens_expiry ON tokens(expires_at);
  CREATE TABLE vaults (
    id TEXT PRIMARY KEY,
    seq BIGINT NOT NULL DEFAULT 0
  );
  CREATE TABLE notes (
    vault_id TEXT NOT NULL,
    id TEXT NOT NULL,
    rev BIGINT NOT NULL,
    seq BIGINT NOT NULL,
    content BYTEA NOT NULL,
    updated_at BIGINT NOT NULL,
    deleted_at BIGINT,
    PRIMARY KEY (vault_id, id)
  );
  CREATE INDEX notes_seq ON notes(vault_id, seq);
  CREATE TABLE note_ops (
    vault_id TEXT NOT NULL,
    note_id TEXT NOT NULL,
    rev BIGINT NOT NULL,
    op TEXT NOT NULL,
    PRIMARY KEY (vault_id, note_id, rev)
  );
  CREATE TABLE history (
    id BIGSERIAL PRIMARY KEY,
    vault_id TEXT NOT NULL,
    note_id TEXT NOT NULL,
    content BYTEA NOT NULL,
    saved_at BIGINT NOT NULL,
    deleted BOOLEAN NOT NULL
  );
  CREATE INDEX history_time ON history(vault_id, saved_at);
  CREATE INDEX history_age ON history(saved_at);
  CREATE TABLE preferences (
    vault_id TEXT PRIMARY KEY,
    revision BIGINT NOT NULL,
    prefs_values TEXT NOT NULL,
    pins TEXT NOT NULL
  );
  -- Every change of a vault by its counter, so that each server process can
  -- hand its sockets the changes other processes made, in order.
  CREATE TABLE change_log (
    vault_id TEXT NOT NULL,
    seq BIGINT NOT NULL,
    note_id TEXT NOT NULL,
    rev BIGINT NOT NULL,
    PRIMARY KEY (vault_id, seq)
  );
  -- Socket tickets, by SHA-256: one process issues, any other may redeem.
  CREATE TABLE live_tickets (
    hash TEXT PRIMARY KEY,
    account_id TEXT NOT NULL,
    vault_id TEXT NOT NULL,
    expires_at BIGINT NOT NULL
  );
  CREATE INDEX live_tickets_expiry ON live_tickets(expires_at);
  `,
];
