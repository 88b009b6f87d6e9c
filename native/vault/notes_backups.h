#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "vault/clock.h"
#include "vault/database.h"

namespace zq {

// Rolling daily copies of notes.sqlite, kept in a folder of their own beside
// it and readable by the owner only. Copies are made with SQLite's backup
// API through the vault's one connection, so each is a consistent database
// even while the app writes, and never a half-copied file: a copy is written
// under a temporary name and renamed into place.
//
// Invariants: at most one copy per UTC day ("notes-YYYYMMDD.sqlite"); at most
// kKept copies, the oldest removed first; nothing else in the folder is
// touched.
class NotesBackups {
 public:
  static constexpr size_t kKept = 7;

  struct Backup {
    std::string path;
    std::string day;  // "YYYY-MM-DD"
  };

  // dir is created (0700) on the first copy.
  NotesBackups(std::string dir, Clock clock = SystemMillis)
      : dir_(std::move(dir)), clock_(std::move(clock)) {}

  // The folder that holds the copies of the database at db_path.
  static std::string FolderFor(const std::string& db_path);

  // Copies the database unless today's copy exists; prunes old copies.
  Status BackUpIfDue(Database& db);

  // The copies, newest first.
  std::vector<Backup> List() const;

  // The newest copy that opens and passes SQLite's quick_check.
  std::optional<Backup> NewestGood() const;

 private:
  std::string dir_;
  Clock clock_;
};

// Runs "PRAGMA quick_check" on the connection; an error naming the first
// problem when the database is damaged.
Status QuickCheck(Database::Connection& conn);

// Renames the database at db_path and its -wal and -shm companions to
// "<name>.damaged-<ms>" beside them; they are never deleted. Answers the new
// path of the main file (empty when it did not exist).
Result<std::string> MoveDatabaseAside(const std::string& db_path, int64_t now_ms);

// Puts a copy of the backup at db_path (owner-only), which must not exist.
Status RestoreBackup(const std::string& backup_path, const std::string& db_path);

}  // namespace zq
