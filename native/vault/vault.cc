/*
 * Turns note edits into SQL transactions on one shared connection, keeping replaced texts in
 * history and deleted notes as emptied rows. A change has its id checked and its time taken, then
 * locks the connection, begins a transaction and runs ChangeInTransaction, which checkpoints the
 * old text before overwriting it. Write, WriteMany and Delete call the handler once the commit is
 * done and the connection is free; the NoNotify methods leave that out. Reads take the same
 * connection lock, and history reads apply the retention cutoff themselves.
 */
#include "vault/vault.h"

#include <utility>

#include "vault/note_id.h"

namespace zq {
namespace {

// Saves the stored text as a snapshot when a live note's text changes or it
// is deleted, and force is set, or the text shrinks below half, or the note
// has no snapshot since :since (one checkpoint interval ago).
const char* const kCheckpoint =
    "INSERT INTO history(scope,id,content,saved,deleted)\n"
    " SELECT scope,id,content,:now,:deleted FROM notes WHERE scope=:scope AND id=:id AND deleted "
    "IS NULL AND (content<>:content OR :deleted)\n"
    " AND (:force OR length(content)>2*length(:content) OR NOT EXISTS(SELECT 1 FROM history WHERE "
    "scope=:scope AND id=:id AND saved>:since))";

// Covers every scope, not only the one being changed. The test is strict while History reads
// saved>=?, so a snapshot exactly at the cutoff is both kept and listed.
const char* const kPrune = "DELETE FROM history WHERE saved<?";

// The row stays so that rev goes on counting and Pending can find the deletion. NULLIF stores a
// base of 0 as NULL, which Pending leaves out.
const char* const kSoftDelete =
    "UPDATE notes SET title='',content='',rev=rev+1,updated=?,deleted=?,delete_base=NULLIF(?,0) "
    "WHERE scope=? AND id=?";

// A new note starts at rev 1; a stored rev of 4 becomes 5, and created keeps its old value because
// the update does not set it. Clearing deleted and delete_base revives a deleted note and
// withdraws its pending deletion.
const char* const kUpsert =
    "INSERT INTO notes(scope,id,title,content,rev,created,updated) VALUES(?,?,?,?,1,?,?)\n"
    " ON CONFLICT(scope,id) DO UPDATE SET "
    "title=excluded.title,content=excluded.content,rev=notes.rev+1,updated=excluded.updated,"
    "deleted=NULL,delete_base=NULL RETURNING rev,created";

const char* const kPutSyncState =
    "INSERT INTO sync_state(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET "
    "value=excluded.value";

const char* const kIsLive = "SELECT 1 FROM notes WHERE scope=? AND id=? AND deleted IS NULL";

}  // namespace

Vault::Vault(std::shared_ptr<Database> db, Clock clock)
    : db_(std::move(db)), clock_(std::move(clock)) {}

// A Notify that copied the old handler just before may still run it after this returns, so
// whatever that handler refers to must live on.
void Vault::SetOnChange(ChangeHandler handler) {
  MutexLock guard(handler_mu_);
  on_change_ = std::move(handler);
}

// Calls a copy outside handler_mu_, so the handler may itself write notes or call SetOnChange
// without waiting on a lock its own thread holds.
void Vault::Notify(const std::string& scope, const std::string& id, const std::string& content,
                   bool deleted) {
  ChangeHandler handler;
  {
    MutexLock guard(handler_mu_);
    handler = on_change_;
  }
  if (handler) handler(scope, id, content, deleted);
}

Result<Note> Vault::Change(const std::string& scope, const std::string& id,
                           const std::string& title, const std::string& content,
                           const ChangeOptions& options) {
  if (!IsNoteId(id)) return Error{"expected UUIDv7 note ID", ErrorCode::kInvalidArgument};
  // Server revisions start at 1; a negative base would be sent back to the
  // server as a deletion of a revision that never existed.
  if (options.delete_base < 0) {
    return Error{"base revision must not be negative", ErrorCode::kInvalidArgument};
  }
  const int64_t now = clock_();

  auto conn = db_->Lock();
  // Declared after conn and so destroyed before it: the transaction ends while the connection is
  // still held.
  Transaction tx(conn);
  if (auto st = tx.Begin(); !st) return st.error();
  auto note = ChangeInTransaction(conn, now, scope, id, title, content, options);
  if (!note) return note.error();
  if (auto st = tx.Commit(); !st) return st.error();
  return note;
}

Status Vault::ApplyNoNotify(const std::string& scope, const std::vector<BatchChange>& changes) {
  for (const auto& c : changes) {
    if (!IsNoteId(c.id)) return Error{"expected UUIDv7 note ID", ErrorCode::kInvalidArgument};
  }
  const int64_t now = clock_();
  auto conn = db_->Lock();
  Transaction tx(conn);
  if (auto st = tx.Begin(); !st) return st.error();
  // Entries run in order with one shared time. If an id comes twice with different texts, the
  // later entry wins and force puts the earlier text into history.
  for (const auto& c : changes) {
    ChangeOptions options{.force = true};
    if (c.deleted) {
      options.kind = ChangeOptions::Kind::kDelete;
      options.delete_base = c.base_rev;
    }
    auto note = ChangeInTransaction(conn, now, scope, c.id, c.deleted ? "" : c.title,
                                    c.deleted ? "" : c.content, options);
    if (!note) return note.error();
  }
  return tx.Commit();
}

Result<std::vector<std::optional<Note>>> Vault::WriteMany(const std::string& scope,
                                                          const std::vector<NoteWrite>& writes,
                                                          bool keep_live) {
  for (const auto& w : writes) {
    if (!IsNoteId(w.id)) return Error{"expected UUIDv7 note ID", ErrorCode::kInvalidArgument};
  }
  const int64_t now = clock_();
  // Sized up front so that stored[i] answers writes[i]; a skipped note leaves its place empty.
  std::vector<std::optional<Note>> stored(writes.size());
  {
    auto conn = db_->Lock();
    Transaction tx(conn);
    if (auto st = tx.Begin(); !st) return st.error();
    for (size_t i = 0; i < writes.size(); ++i) {
      const NoteWrite& w = writes[i];
      if (keep_live) {
        // Runs inside the transaction and so sees this batch's own writes: with keep_live, a
        // second entry for the same id is skipped because the first has made it live.
        auto live = conn.Prepare(kIsLive);
        if (!live) return live.error();
        auto row = live.value().Bind(scope, w.id).Step();
        if (!row) return row.error();
        if (row.value()) continue;
      }
      auto note = ChangeInTransaction(conn, now, scope, w.id, w.title, w.content,
                                      {.kind = ChangeOptions::Kind::kWrite, .force = true});
      if (!note) return note.error();
      stored[i] = std::move(note).value();
    }
    if (auto st = tx.Commit(); !st) return st.error();
  }
  // After the commit and with the connection released, as for Write.
  for (const auto& note : stored) {
    if (note) Notify(scope, note->id, note->content, false);
  }
  return stored;
}

// One change inside the caller's transaction: checkpoint when due, prune when
// one was taken, then write or soft-delete with a new rev.
Result<Note> Vault::ChangeInTransaction(Database::Connection& conn, int64_t now,
                                        const std::string& scope, const std::string& id,
                                        const std::string& title, const std::string& content,
                                        const ChangeOptions& options) {
  const bool deleting = options.kind == ChangeOptions::Kind::kDelete;
  {
    // Has to run before the write, because it copies the text still in the row. Shrinking from 100
    // characters to 49 takes a snapshot (100 > 98); shrinking to 50 does not (100 > 100 fails)
    // unless another condition holds. With the last snapshot at 100'000, a change at 159'999 looks
    // for saved > 99'999, finds it and is not due; at 160'000 that snapshot no longer counts and a
    // new one is due.
    auto checkpoint = conn.Prepare(kCheckpoint);
    if (!checkpoint) return checkpoint.error();
    auto st = checkpoint.value()
                  .BindNamed(":now", now)
                  .BindNamed(":deleted", deleting)
                  .BindNamed(":scope", scope)
                  .BindNamed(":id", id)
                  .BindNamed(":content", content)
                  .BindNamed(":force", options.force)
                  .BindNamed(":since", now - kCheckpointInterval)
                  .Run();
    if (!st) return st.error();
  }
  // Tells whether the checkpoint just run stored a row, so no other statement may come in between.
  // Pruning only then spares an edit without a snapshot the extra delete.
  if (conn.changes() > 0) {
    auto prune = conn.Prepare(kPrune);
    if (!prune) return prune.error();
    if (auto st = prune.value().Bind(now - kHistoryRetention).Run(); !st) return st.error();
  }

  Note note;
  note.id = id;
  note.title = title;
  note.content = content;
  note.updated_at = now;
  if (deleting) {
    // For an id with no row the update matches nothing and still succeeds, and the checkpoint
    // above found nothing to save.
    auto del = conn.Prepare(kSoftDelete);
    if (!del) return del.error();
    if (auto st = del.value().Bind(now, now, options.delete_base, scope, id).Run(); !st)
      return st.error();
  } else {
    auto upsert = conn.Prepare(kUpsert);
    if (!upsert) return upsert.error();
    auto& stmt = upsert.value().Bind(scope, id, title, content, now, now);
    auto row = stmt.Step();
    if (!row) return row.error();
    if (!row.value()) return Error{"note write returned no row"};
    // The columns belong to the current row, so they are read before Run() steps past it.
    note.rev = stmt.Int64(0);
    note.created_at = stmt.Int64(1);
    // RETURNING statements finish their work only when stepped to the end.
    if (auto st = stmt.Run(); !st) return st.error();
  }
  return note;
}

Result<Note> Vault::WriteNoNotify(const std::string& scope, const std::string& id,
                                  const std::string& title, const std::string& content,
                                  bool force) {
  return Change(scope, id, title, content, {.kind = ChangeOptions::Kind::kWrite, .force = force});
}

Status Vault::DeleteNoNotify(const std::string& scope, const std::string& id, int64_t base_rev) {
  // With force set, a live note's last text goes into history however recent its previous snapshot
  // is.
  auto r = Change(scope, id, "", "",
                  {.kind = ChangeOptions::Kind::kDelete, .force = true, .delete_base = base_rev});
  if (!r) return r.error();
  return {};
}

// The notification runs only after Change() has returned, that is after the
// commit and after the connection lock is released: the mirror's handler
// takes its own locks, and a mirror scan holding those may be waiting for the
// connection.
Result<Note> Vault::Write(const std::string& scope, const std::string& id, const std::string& title,
                          const std::string& content, bool force) {
  auto r = WriteNoNotify(scope, id, title, content, force);
  if (r) Notify(scope, id, content, false);
  return r;
}

Status Vault::Delete(const std::string& scope, const std::string& id, int64_t base_rev) {
  auto st = DeleteNoNotify(scope, id, base_rev);
  // Deleting an id that has no row succeeds as well, so the handler may be told of a note that was
  // not there.
  if (st) Notify(scope, id, "", true);
  return st;
}

// The selected columns all lie in the listing index made by OpenDb; adding content here would send
// the query to the table. Notes of one batch share their updated time, and the query sets no order
// between them.
Result<std::vector<Note>> Vault::List(const std::string& scope) {
  auto conn = db_->Lock();
  auto q = conn.Prepare(
      "SELECT id,title,rev,updated FROM notes WHERE scope=? AND deleted IS NULL ORDER BY updated "
      "DESC");
  if (!q) return q.error();
  auto& stmt = q.value().Bind(scope);
  std::vector<Note> notes;
  for (;;) {
    auto row = stmt.Step();
    if (!row) return row.error();
    if (!row.value()) break;
    Note& n = notes.emplace_back();
    n.id = stmt.Text(0);
    n.title = stmt.Text(1);
    n.rev = stmt.Int64(2);
    n.updated_at = stmt.Int64(3);
  }
  return notes;
}

Result<std::optional<Note>> Vault::Read(const std::string& scope, const std::string& id) {
  auto conn = db_->Lock();
  auto q = conn.Prepare(
      "SELECT title,content,rev,created,updated FROM notes WHERE scope=? AND id=? AND deleted IS "
      "NULL");
  if (!q) return q.error();
  auto& stmt = q.value().Bind(scope, id);
  auto row = stmt.Step();
  if (!row) return row.error();
  if (!row.value()) return std::optional<Note>();
  Note n;
  n.id = id;
  n.title = stmt.Text(0);
  n.content = stmt.Text(1);
  n.rev = stmt.Int64(2);
  n.created_at = stmt.Int64(3);
  n.updated_at = stmt.Int64(4);
  return std::optional<Note>(std::move(n));
}

Result<std::vector<Deletion>> Vault::Pending(const std::string& scope) {
  auto conn = db_->Lock();
  auto q = conn.Prepare(
      "SELECT id,delete_base FROM notes WHERE scope=? AND deleted IS NOT NULL AND delete_base IS "
      "NOT NULL");
  if (!q) return q.error();
  auto& stmt = q.value().Bind(scope);
  std::vector<Deletion> out;
  for (;;) {
    auto row = stmt.Step();
    if (!row) return row.error();
    if (!row.value()) break;
    out.push_back(Deletion{.id = stmt.Text(0), .delete_base_rev = stmt.Int64(1)});
  }
  return out;
}

// Pruning happens only when a snapshot is taken, so expired rows can still be in the table; the
// cutoff passed here is what marks them as too old to list.
Result<std::vector<SnapshotSummary>> Vault::HistorySummaries(const std::string& scope) {
  const int64_t now = clock_();
  auto conn = db_->Lock();
  return ListSnapshotSummaries(conn, scope, now - kHistoryRetention);
}

Result<std::optional<Snapshot>> Vault::HistorySnapshot(const std::string& scope, int64_t key) {
  const int64_t now = clock_();
  auto conn = db_->Lock();
  return ReadSnapshot(conn, scope, key, now - kHistoryRetention);
}

// Snapshots taken in one batch share their saved time; rowid then puts the later insert first.
Result<std::vector<Snapshot>> Vault::History(const std::string& scope) {
  const int64_t now = clock_();
  auto conn = db_->Lock();
  auto q = conn.Prepare(
      "SELECT id,content,saved,deleted FROM history WHERE scope=? AND saved>=? ORDER BY saved "
      "DESC,rowid DESC");
  if (!q) return q.error();
  auto& stmt = q.value().Bind(scope, now - kHistoryRetention);
  std::vector<Snapshot> out;
  for (;;) {
    auto row = stmt.Step();
    if (!row) return row.error();
    if (!row.value()) break;
    out.push_back(Snapshot{.id = stmt.Text(0),
                           .content = stmt.Text(1),
                           .saved_at = stmt.Int64(2),
                           .deleted = stmt.Int64(3) != 0});
  }
  return out;
}

Result<std::string> Vault::ReadSyncState(const std::string& key) {
  auto conn = db_->Lock();
  auto q = conn.Prepare("SELECT value FROM sync_state WHERE key=?");
  if (!q) return q.error();
  auto& stmt = q.value().Bind(key);
  auto row = stmt.Step();
  if (!row) return row.error();
  if (!row.value()) return std::string();
  return stmt.Text(0);
}

// A single statement needs no Transaction: SQLite commits it on its own.
Status Vault::WriteSyncState(const std::string& key, const std::string& value) {
  auto conn = db_->Lock();
  auto q = conn.Prepare(kPutSyncState);
  if (!q) return q.error();
  return q.value().Bind(key, value).Run();
}

Status Vault::WriteSyncStates(const std::vector<std::string>& keys,
                              const std::vector<std::string>& values) {
  if (keys.size() != values.size()) {
    return Error{"keys and values differ in number", ErrorCode::kInvalidArgument};
  }
  auto conn = db_->Lock();
  Transaction tx(conn);
  if (auto st = tx.Begin(); !st) return st.error();
  // A key given twice ends with its last value, as each put replaces the one before.
  for (size_t i = 0; i < keys.size(); ++i) {
    auto q = conn.Prepare(kPutSyncState);
    if (!q) return q.error();
    if (auto st = q.value().Bind(keys[i], values[i]).Run(); !st) return st.error();
  }
  return tx.Commit();
}

}  // namespace zq
