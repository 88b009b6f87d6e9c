#include "vault/vault.h"

#include <utility>

#include "vault/note_id.h"

namespace zq {
namespace {

// Saves the stored text as a snapshot when a live note's text changes or it
// is deleted, and force is set, or the text shrinks below half, or the note
// has no snapshot from the last checkpoint interval.
const char* const kCheckpoint =
    "INSERT INTO history(scope,id,content,saved,deleted)\n"
    " SELECT scope,id,content,?,? FROM notes WHERE scope=? AND id=? AND deleted IS NULL AND "
    "(content<>? OR ?)\n"
    " AND (? OR length(content)>2*length(?) OR NOT EXISTS(SELECT 1 FROM history WHERE scope=? AND "
    "id=? AND saved>?))";

const char* const kPrune = "DELETE FROM history WHERE saved<?";

const char* const kSoftDelete =
    "UPDATE notes SET title='',content='',rev=rev+1,updated=?,deleted=?,delete_base=NULLIF(?,0) "
    "WHERE scope=? AND id=?";

const char* const kUpsert =
    "INSERT INTO notes(scope,id,title,content,rev,created,updated) VALUES(?,?,?,?,1,?,?)\n"
    " ON CONFLICT(scope,id) DO UPDATE SET "
    "title=excluded.title,content=excluded.content,rev=notes.rev+1,updated=excluded.updated,"
    "deleted=NULL,delete_base=NULL RETURNING rev,created";

}  // namespace

Vault::Vault(std::shared_ptr<Database> db, Clock clock)
    : db_(std::move(db)), clock_(std::move(clock)) {}

void Vault::setOnChange(ChangeHandler handler) {
  std::lock_guard guard(handlerMu_);
  onChange_ = std::move(handler);
}

void Vault::notify(const std::string& scope, const std::string& id, const std::string& content,
                   bool deleted) {
  ChangeHandler handler;
  {
    std::lock_guard guard(handlerMu_);
    handler = onChange_;
  }
  if (handler) handler(scope, id, content, deleted);
}

Result<Note> Vault::change(const std::string& scope, const std::string& id,
                           const std::string& title, const std::string& content, bool deleted,
                           bool force, int64_t base) {
  if (!isNoteID(id)) return Error{"expected UUIDv7 note ID"};
  const int64_t now = clock_();

  auto conn = db_->lock();
  Transaction tx(conn);
  if (auto st = tx.begin(); !st) return st.error();

  {
    auto checkpoint = conn.prepare(kCheckpoint);
    if (!checkpoint) return checkpoint.error();
    auto st = checkpoint.value()
                  .bind(now, deleted, scope, id, content, deleted, force, content, scope, id,
                        now - kCheckpointInterval)
                  .run();
    if (!st) return st.error();
  }
  if (conn.changes() > 0) {
    auto prune = conn.prepare(kPrune);
    if (!prune) return prune.error();
    if (auto st = prune.value().bind(now - kHistoryRetention).run(); !st) return st.error();
  }

  Note note;
  note.id = id;
  note.title = title;
  note.content = content;
  note.updatedAt = now;
  if (deleted) {
    auto del = conn.prepare(kSoftDelete);
    if (!del) return del.error();
    if (auto st = del.value().bind(now, now, base, scope, id).run(); !st) return st.error();
  } else {
    auto upsert = conn.prepare(kUpsert);
    if (!upsert) return upsert.error();
    auto& stmt = upsert.value().bind(scope, id, title, content, now, now);
    auto row = stmt.step();
    if (!row) return row.error();
    if (!row.value()) return Error{"note write returned no row"};
    note.rev = stmt.int64(0);
    note.createdAt = stmt.int64(1);
    // RETURNING statements finish their work only when stepped to the end.
    if (auto st = stmt.run(); !st) return st.error();
  }

  if (auto st = tx.commit(); !st) return st.error();
  return note;
}

Result<Note> Vault::writeNoNotify(const std::string& scope, const std::string& id,
                                  const std::string& title, const std::string& content,
                                  bool force) {
  return change(scope, id, title, content, false, force, 0);
}

Status Vault::deleteNoNotify(const std::string& scope, const std::string& id, int64_t baseRev) {
  auto r = change(scope, id, "", "", true, true, baseRev);
  if (!r) return r.error();
  return {};
}

// The notification runs only after change() has returned, that is after the
// commit and after the connection lock is released: the mirror's handler
// takes its own locks, and a mirror scan holding those may be waiting for the
// connection.
Result<Note> Vault::Write(const std::string& scope, const std::string& id, const std::string& title,
                          const std::string& content, bool force) {
  auto r = writeNoNotify(scope, id, title, content, force);
  if (r) notify(scope, id, content, false);
  return r;
}

Status Vault::Delete(const std::string& scope, const std::string& id, int64_t baseRev) {
  auto st = deleteNoNotify(scope, id, baseRev);
  if (st) notify(scope, id, "", true);
  return st;
}

Result<std::vector<Note>> Vault::List(const std::string& scope) {
  auto conn = db_->lock();
  auto q = conn.prepare(
      "SELECT id,title,rev,updated FROM notes WHERE scope=? AND deleted IS NULL ORDER BY updated "
      "DESC");
  if (!q) return q.error();
  auto& stmt = q.value().bind(scope);
  std::vector<Note> notes;
  for (;;) {
    auto row = stmt.step();
    if (!row) return row.error();
    if (!row.value()) break;
    Note& n = notes.emplace_back();
    n.id = stmt.text(0);
    n.title = stmt.text(1);
    n.rev = stmt.int64(2);
    n.updatedAt = stmt.int64(3);
  }
  return notes;
}

Result<std::optional<Note>> Vault::Read(const std::string& scope, const std::string& id) {
  auto conn = db_->lock();
  auto q = conn.prepare(
      "SELECT title,content,rev,created,updated FROM notes WHERE scope=? AND id=? AND deleted IS "
      "NULL");
  if (!q) return q.error();
  auto& stmt = q.value().bind(scope, id);
  auto row = stmt.step();
  if (!row) return row.error();
  if (!row.value()) return std::optional<Note>();
  Note n;
  n.id = id;
  n.title = stmt.text(0);
  n.content = stmt.text(1);
  n.rev = stmt.int64(2);
  n.createdAt = stmt.int64(3);
  n.updatedAt = stmt.int64(4);
  return std::optional<Note>(std::move(n));
}

Result<std::vector<Deletion>> Vault::Pending(const std::string& scope) {
  auto conn = db_->lock();
  auto q = conn.prepare(
      "SELECT id,delete_base FROM notes WHERE scope=? AND deleted IS NOT NULL AND delete_base IS "
      "NOT NULL");
  if (!q) return q.error();
  auto& stmt = q.value().bind(scope);
  std::vector<Deletion> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) return row.error();
    if (!row.value()) break;
    out.push_back(Deletion{.id = stmt.text(0), .deleteBaseRev = stmt.int64(1)});
  }
  return out;
}

Result<std::vector<Snapshot>> Vault::History(const std::string& scope) {
  const int64_t now = clock_();
  auto conn = db_->lock();
  auto q = conn.prepare(
      "SELECT id,content,saved,deleted FROM history WHERE scope=? AND saved>=? ORDER BY saved "
      "DESC,rowid DESC");
  if (!q) return q.error();
  auto& stmt = q.value().bind(scope, now - kHistoryRetention);
  std::vector<Snapshot> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) return row.error();
    if (!row.value()) break;
    out.push_back(Snapshot{.id = stmt.text(0),
                           .content = stmt.text(1),
                           .savedAt = stmt.int64(2),
                           .deleted = stmt.int64(3) != 0});
  }
  return out;
}

Result<std::string> Vault::ReadSyncState(const std::string& key) {
  auto conn = db_->lock();
  auto q = conn.prepare("SELECT value FROM sync_state WHERE key=?");
  if (!q) return q.error();
  auto& stmt = q.value().bind(key);
  auto row = stmt.step();
  if (!row) return row.error();
  if (!row.value()) return std::string();
  return stmt.text(0);
}

Status Vault::WriteSyncState(const std::string& key, const std::string& value) {
  auto conn = db_->lock();
  auto q = conn.prepare(
      "INSERT INTO sync_state(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET "
      "value=excluded.value");
  if (!q) return q.error();
  return q.value().bind(key, value).run();
}

}  // namespace zq
