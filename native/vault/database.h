#pragma once

// One SQLite database used through exactly one connection. Every statement
// and transaction of the process takes the connection's lock first, so they
// run one at a time; a Database::Connection is that exclusive use.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/mutex.h"
#include "base/result.h"
#include "base/thread_annotations.h"

namespace zq {

class Statement;

class Database {
 public:
  /// Opens (creating when missing) the database file at path. A file that
  /// this call creates, and its -wal and -shm companions, are readable and
  /// writable by the owner only; an existing file and companions are
  /// narrowed to that as well.
  static Result<std::unique_ptr<Database>> Open(const std::string& path);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  /// Exclusive use of the connection until the Connection is destroyed.
  /// Statements prepared through it must not outlive it.
  class Connection {
   public:
    explicit Connection(Database& db) : db_(&db), guard_(db.mu_) {}

    /// Runs one or more statements without parameters or results.
    Status Exec(const char* sql);
    /// A prepared statement for fixed SQL text; prepared once per
    /// connection, then reused. At most one Statement per SQL text may be
    /// alive at a time, since they share the prepared statement.
    Result<Statement> Prepare(const char* sql);
    /// The text of the connection's last error.
    Error LastError() const;
    /// Rows changed by the last INSERT, UPDATE or DELETE.
    int64_t changes() const { return sqlite3_changes64(db_->handle_); }
    sqlite3* handle() const { return db_->handle_; }

   private:
    Database* db_;
    std::unique_lock<Mutex> guard_;
  };

  /// Waits for the connection and takes it.
  Connection Lock() { return Connection(*this); }

 private:
  explicit Database(sqlite3* handle) : handle_(handle) {}

  // Held by the one Connection in use; the handle is used only through it.
  Mutex mu_;
  sqlite3* const handle_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_ GUARDED_BY(mu_);  // by SQL text
};

/// A cached statement of a taken Connection. Destroying it resets the
/// statement and clears its bindings so the next user starts clean.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& o) noexcept
      : db_(o.db_), stmt_(o.stmt_), unknown_parameter_(o.unknown_parameter_) {
    o.stmt_ = nullptr;
  }
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  /// Binds parameters 1..n in order.
  template <typename... Args>
  Statement& Bind(const Args&... args) {
    int i = 1;
    (BindOne(i++, args), ...);
    return *this;
  }

  /// Binds the parameter written as name (":scope") in the SQL text, every
  /// occurrence of it. A name the text lacks fails the next Step or Run
  /// instead of leaving the parameter NULL.
  template <typename T>
  Statement& BindNamed(const char* name, const T& value) {
    if (int i = sqlite3_bind_parameter_index(stmt_, name); i > 0) {
      BindOne(i, value);
    } else {
      unknown_parameter_ = name;
    }
    return *this;
  }

  /// Advances to the next row: true when one is available, false when done.
  Result<bool> Step();
  /// Steps until done, for statements without results.
  Status Run();

  int64_t Int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string Text(int col) const;

 private:
  void BindOne(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void BindOne(int i, int v) { sqlite3_bind_int64(stmt_, i, v); }
  void BindOne(int i, bool v) { sqlite3_bind_int(stmt_, i, v ? 1 : 0); }
  void BindOne(int i, std::string_view v) {
    sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  void BindOne(int i, const std::string& v) { BindOne(i, std::string_view(v)); }
  void BindOne(int i, const char* v) { BindOne(i, std::string_view(v)); }

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  const char* unknown_parameter_ = nullptr;  // the first name BindNamed did not find
};

/// A transaction on a locked connection that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Database::Connection& conn) : conn_(conn) {}
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  /// Begins an immediate transaction, so a writer never has to upgrade a
  /// read snapshot that another process has made stale.
  Status Begin();
  Status Commit();
  Status Rollback();

 private:
  Database::Connection& conn_;
  bool open_ = false;
};

}  // namespace zq
