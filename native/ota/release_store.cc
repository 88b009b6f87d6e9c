/*
 * Keeps releases in one SQLite table keyed by target and sequence and moves each row through its
 * phases. Open prepares the file and the table; rows are then reached through a Session, which
 * holds the store's mutex for its lifetime and can bracket its statements with Begin and Commit.
 * Insert adds a row as 'staged' and StartTrial sets it to 'trial', from where MarkReady makes it
 * 'ready' or FailTrials makes it 'failed' and drops its archive.
 */
#include "ota/release_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zq::ota {
namespace {

// A prepared statement finalised on every path.
class Stmt {
 public:
  // On failure stmt_ is null, so callers test ok() before binding. The destructor still runs, and
  // finalising null does nothing.
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  Error error() const { return Error{sqlite3_errmsg(db_), ErrorCode::kIo}; }
  // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so v
  // need not outlive it.
  void Text(int i, const std::string& v) {
    sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  void Blob(int i, const std::string& v) {
    sqlite3_bind_blob64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT);
  }
  void Int(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  // Columns count from 0, unlike parameters. NULL and a zero-length value both give a null pointer
  // and so an empty string.
  std::string Bytes(int col) const {
    auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    return data ? std::string(data, size_t(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<ReleaseStore>> ReleaseStore::Open(const std::string& path) {
  // Created owner-only before SQLite opens it; an existing file is narrowed.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can return a handle even when opening fails; it carries the message and still has to
    // be closed.
    Error error{db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close(db);
    return error;
  }
  if (sqlite3_exec(db,
                   "CREATE TABLE IF NOT EXISTS releases(target TEXT NOT NULL,seq INTEGER NOT "
                   "NULL,phase TEXT NOT NULL,manifest BLOB NOT NULL,archive BLOB,PRIMARY "
                   "KEY(target,seq))",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error error{sqlite3_errmsg(db)};
    sqlite3_close(db);
    return error;
  }
  return std::unique_ptr<ReleaseStore>(new ReleaseStore(db));
}

ReleaseStore::~ReleaseStore() {
  sqlite3_close(db_);
}

Error ReleaseStore::LastError() const {
  return Error{sqlite3_errmsg(db_), ErrorCode::kIo};
}

// The body runs before the members are destroyed, so the rollback happens while guard_ still holds
// the mutex.
ReleaseStore::Session::~Session() {
  Rollback();
}

Status ReleaseStore::Session::Begin() {
  // IMMEDIATE takes the write lock now, so a competing writer is met here and not at the first
  // update, after rows were read.
  if (sqlite3_exec(store_.db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return store_.LastError();
  }
  open_ = true;
  return {};
}

Status ReleaseStore::Session::Commit() {
  if (sqlite3_exec(store_.db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // Taken before the rollback, which would replace the connection's message.
    Error error = store_.LastError();
    Rollback();
    return error;
  }
  open_ = false;
  return {};
}

void ReleaseStore::Session::Rollback() {
  if (!open_) return;
  sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
  open_ = false;
}

Result<std::optional<ReleaseRow>> ReleaseStore::Session::Newest(const std::string& target) {
  Stmt s(store_.db_, "SELECT seq,phase FROM releases WHERE target=? ORDER BY seq DESC LIMIT 1");
  if (!s.ok()) return s.error();
  s.Text(1, target);
  int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return std::optional<ReleaseRow>();
  if (rc != SQLITE_ROW) return s.error();
  ReleaseRow row;
  row.seq = sqlite3_column_int64(s.get(), 0);
  row.phase = s.Bytes(1);
  return std::optional<ReleaseRow>(std::move(row));
}

Result<std::optional<ReleaseRow>> ReleaseStore::Session::NewestCandidate(
    const std::string& target) {
  // The phase filter applies before LIMIT: with 5 ready, 6 failed and 7 on trial this finds 5,
  // while Newest finds 7.
  Stmt s(store_.db_,
         "SELECT seq,phase,manifest,archive FROM releases WHERE target=? AND phase IN "
         "('staged','ready') ORDER BY seq DESC LIMIT 1");
  if (!s.ok()) return s.error();
  s.Text(1, target);
  int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return std::optional<ReleaseRow>();
  if (rc != SQLITE_ROW) return s.error();
  ReleaseRow row;
  row.seq = sqlite3_column_int64(s.get(), 0);
  row.phase = s.Bytes(1);
  row.manifest = s.Bytes(2);
  // Bytes would turn NULL into an empty string, so the type is tested to keep "no archive"
  // distinct.
  if (sqlite3_column_type(s.get(), 3) != SQLITE_NULL) row.archive = s.Bytes(3);
  return std::optional<ReleaseRow>(std::move(row));
}

Status ReleaseStore::Session::Insert(const std::string& target, int64_t seq,
                                     const std::string& manifest, const std::string& archive) {
  Stmt s(store_.db_, "INSERT INTO releases VALUES(?,?,'staged',?,?)");
  if (!s.ok()) return s.error();
  s.Text(1, target);
  s.Int(2, seq);
  s.Blob(3, manifest);
  s.Blob(4, archive);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return s.error();
  return {};
}

// A seq of 0 means that the statement has no second parameter. A statement that does have one
// needs a non-zero seq, since an unbound parameter is NULL and matches no row.
Status ReleaseStore::Session::Run(const char* sql, const std::string& target, int64_t seq) {
  Stmt s(store_.db_, sql);
  if (!s.ok()) return s.error();
  s.Text(1, target);
  if (seq != 0) s.Int(2, seq);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return s.error();
  return {};
}

Status ReleaseStore::Session::FailTrials(const std::string& target) {
  return Run("UPDATE releases SET phase='failed',archive=NULL WHERE target=? AND phase='trial'",
             target, 0);
}

Status ReleaseStore::Session::Fail(const std::string& target, int64_t seq) {
  return Run("UPDATE releases SET phase='failed',archive=NULL WHERE target=? AND seq=?", target,
             seq);
}

Status ReleaseStore::Session::StartTrial(const std::string& target, int64_t seq) {
  return Run("UPDATE releases SET phase='trial' WHERE target=? AND seq=?", target, seq);
}

Result<int64_t> ReleaseStore::Session::MarkReady(const std::string& target, int64_t seq) {
  // The phase test keeps a release that already failed from becoming ready; the update then
  // succeeds with 0 rows changed.
  if (auto run = Run("UPDATE releases SET phase='ready' WHERE target=? AND seq=? AND phase='trial'",
                     target, seq);
      !run) {
    return run.error();
  }
  return int64_t(sqlite3_changes64(store_.db_));
}

Status ReleaseStore::Session::DeleteOlder(const std::string& target, int64_t seq) {
  // Strictly below: with rows 3, 4 and 5, a seq of 5 deletes 3 and 4 in whatever phase they are.
  return Run("DELETE FROM releases WHERE target=? AND seq<?", target, seq);
}

}  // namespace zq::ota
