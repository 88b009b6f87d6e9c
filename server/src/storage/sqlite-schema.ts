// Schema of the server's SQLite database, applied in steps counted by
// PRAGMA user_version so that an existing data folder is upgraded in place.

export const MIGRATIONS: readonly string[] = [
  `
  CREATE TABLE invites (
    hash TEXT PRIMARY KEY,
    created_at INTEGER NOT NULL,
    used_at INTEGER
  );
  CREATE TABLE accounts (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    vault_id TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL
  );
  CREATE TABLE tokens (
    hash TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    vault_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
  );
  CREATE INDEX tokens_expiry ON tokens(expires_at);
  CREATE TABLE vaults (
    id TEXT PRIMARY KEY,
    seq INTEGER NOT NULL DEFAULT 0
  );
  CREATE TABLE notes (
    vault_id TEXT NOT NULL,
    id TEXT NOT NULL,
    rev INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    content TEXT NOT NULL,
    updated_at INTEGER NOT NULL,
    deleted_at INTEGER,
    PRIMARY KEY (vault_id, id)
  );
  CREATE INDEX notes_seq ON notes(vault_id, seq);
  CREATE TABLE note_ops (
    vault_id TEXT NOT NULL,
    note_id TEXT NOT NULL,
    rev INTEGER NOT NULL,
    op TEXT NOT NULL,
    PRIMARY KEY (vault_id, note_id, rev)
  ) WITHOUT ROWID;
  CREATE TABLE history (
    vault_id TEXT NOT NULL,
    note_id TEXT NOT NULL,
    content TEXT NOT NULL,
    saved_at INTEGER NOT NULL,
    deleted INTEGER NOT NULL
  );
  CREATE INDEX history_time ON history(vault_id, saved_at);
  CREATE INDEX history_age ON history(saved_at);
  CREATE TABLE preferences (
    vault_id TEXT PRIMARY KEY,
    revision INTEGER NOT NULL,
    prefs_values TEXT NOT NULL,
    pins TEXT NOT NULL
  );
  `,
];
