#include "vault/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace zq {
namespace {

Error SystemError(const std::string& op, const std::string& path, int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return Error{op + " " + path + ": " + text, ErrorCode::kIo};
}

// The kind of SQLite's last error on db: another connection holding the
// database is busy, a failing or unusable file is io, the rest a failure.
Error SqliteError(sqlite3* db) {
  ErrorCode code = ErrorCode::kFailed;
  switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      code = ErrorCode::kBusy;
      break;
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_PERM:
      code = ErrorCode::kIo;
      break;
    default:
      break;
  }
  return Error{sqlite3_errmsg(db), code};
}

// The database holds account keys (in scopes and sync state), so its file
// must not be readable by others. SQLite gives the -wal and -shm files it
// creates the main file's permission bits, so fixing the main file before
// SQLite first touches it covers all three; companions left over from an
// earlier run are narrowed here too.
Status RestrictPermissions(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return SystemError("open", path, errno);
  int rc = ::fchmod(fd, 0600);
  int err = errno;
  ::close(fd);
  if (rc != 0) return SystemError("chmod", path, err);
  for (const char* suffix : {"-wal", "-shm"}) {
    std::string companion = path + suffix;
    if (::chmod(companion.c_str(), 0600) != 0 && errno != ENOENT) {
      return SystemError("chmod", companion, errno);
    }
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<Database>> Database::Open(const std::string& path) {
  if (auto st = RestrictPermissions(path); !st) return st.error();
  sqlite3* handle = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    Error err{handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)};
    sqlite3_close_v2(handle);
    return err;
  }
  return std::unique_ptr<Database>(new Database(handle));
}

Database::~Database() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(handle_);
}

Status Database::Connection::Exec(const char* sql) {
  if (sqlite3_exec(db_->handle_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return LastError();
  return {};
}

Result<Statement> Database::Connection::Prepare(const char* sql) {
  // A Connection holds the lock for as long as it exists.
  db_->mu_.AssertHeld();
  auto& slot = db_->cache_[sql];
  if (slot == nullptr) {
    if (sqlite3_prepare_v3(db_->handle_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) !=
        SQLITE_OK) {
      Error err = LastError();
      sqlite3_finalize(slot);
      db_->cache_.erase(sql);
      return err;
    }
  }
  return Statement(db_->handle_, slot);
}

Error Database::Connection::LastError() const {
  return SqliteError(db_->handle_);
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Result<bool> Statement::Step() {
  if (unknown_parameter_ != nullptr) {
    return Error{std::string("no SQL parameter ") + unknown_parameter_};
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return SqliteError(db_);
}

Status Statement::Run() {
  for (;;) {
    auto row = Step();
    if (!row) return row.error();
    if (!row.value()) return {};
  }
}

std::string Statement::Text(int col) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string(p, sqlite3_column_bytes(stmt_, col)) : std::string();
}

Transaction::~Transaction() {
  if (open_) (void)Rollback();
}

Status Transaction::Begin() {
  if (auto st = conn_.Exec("BEGIN IMMEDIATE"); !st) return st;
  open_ = true;
  return {};
}

Status Transaction::Commit() {
  if (auto st = conn_.Exec("COMMIT"); !st) return st;
  open_ = false;
  return {};
}

Status Transaction::Rollback() {
  open_ = false;
  // A failed statement may already have ended the transaction; that is fine.
  if (sqlite3_get_autocommit(conn_.handle())) return {};
  return conn_.Exec("ROLLBACK");
}

}  // namespace zq
