/*
 * Keeps dated copies of the notes database and helps to recover from a damaged one. BackUpIfDue
 * makes at most one copy per UTC day, writing it under a temporary name and renaming it when
 * complete, then deletes the oldest beyond kKept. For recovery, QuickCheck detects damage,
 * NewestGood picks a backup that passes the same check, MoveDatabaseAside clears the database's
 * name and RestoreBackup fills it. The last two must run in that order, because restoring refuses
 * to replace an existing file.
 */
#include "vault/notes_backups.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

namespace zq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "notes-";
constexpr const char* kSuffix = ".sqlite";

// Uses UTC, so the day does not shift with the machine's time zone: 1700000000000 gives
// "20231114".
std::string DayStamp(int64_t ms) {
  std::time_t seconds = std::time_t(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &utc);
  return text;
}

// Reads errno, so it must be called before anything else that could change it, such as the cleanup
// of a partial file.
Error Io(const std::string& what) {
  return Error{what + ": " + std::strerror(errno), ErrorCode::kIo};
}

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// Copies the whole of `from` into the database file at path in one step.
Status CopyDatabase(sqlite3* from, const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Takes ownership before rc is checked, since SQLite usually hands out a handle even when
  // opening fails, and that handle must be closed too.
  SqliteHandle to(raw);
  if (rc != SQLITE_OK)
    return Error{raw ? sqlite3_errmsg(raw) : "cannot open backup", ErrorCode::kIo};
  sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from, "main");
  if (backup == nullptr) return Error{sqlite3_errmsg(to.get()), ErrorCode::kIo};
  // -1 copies all remaining pages in a single call. The backup object is finished before rc is
  // examined, so it is released on failure as well.
  rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return Error{sqlite3_errstr(rc), ErrorCode::kIo};
  // The copy must stand alone: no companion journal may hold its pages.
  char* message = nullptr;
  if (sqlite3_exec(to.get(), "PRAGMA journal_mode=DELETE;", nullptr, nullptr, &message) !=
      SQLITE_OK) {
    std::string text = message ? message : "journal mode";
    sqlite3_free(message);
    return Error{text, ErrorCode::kIo};
  }
  return {};
}

}  // namespace

std::string NotesBackups::FolderFor(const std::string& db_path) {
  return (fs::path(db_path).parent_path() / "backups").string();
}

Status NotesBackups::BackUpIfDue(Database& db) {
  const std::string day = DayStamp(clock_());
  const std::string target = dir_ + "/" + kPrefix + day + kSuffix;
  // The dated name comes into being only through the rename below, so a file found here is a
  // finished copy and the day's work is done.
  if (access(target.c_str(), F_OK) == 0) return {};
  if (mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) return Io("backup folder " + dir_);
  // mkdir has no effect on a folder that already exists, so its mode is set separately.
  chmod(dir_.c_str(), 0700);

  const std::string partial = target + ".partial";
  // Removes what an interrupted run may have left; O_EXCL would otherwise fail on it.
  unlink(partial.c_str());
  // Created owner-only before SQLite writes a byte of it.
  if (int fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
    ::close(fd);
  } else {
    return Io("backup " + partial);
  }
  // The lambda limits the life of the locked connection to the copy, so renaming and pruning run
  // without it.
  Status copied = [&]() -> Status {
    auto conn = db.Lock();
    return CopyDatabase(conn.handle(), partial);
  }();
  if (!copied || rename(partial.c_str(), target.c_str()) != 0) {
    // The error is built before unlink runs, as that call may overwrite errno.
    Error error = copied ? Io("backup " + target) : copied.error();
    unlink(partial.c_str());
    return error;
  }

  auto backups = List();
  // List puts the newest first, so the entries from index kKept on are the oldest.
  for (size_t i = kKept; i < backups.size(); ++i) unlink(backups[i].path.c_str());
  return {};
}

std::vector<NotesBackups::Backup> NotesBackups::List() const {
  std::vector<Backup> backups;
  std::error_code ec;
  // With the error code given, a missing folder yields an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    std::string name = entry.path().filename().string();
    const size_t prefix = std::strlen(kPrefix), suffix = std::strlen(kSuffix);
    // The exact length, 6 + 8 + 7 = 21 characters as in "notes-20231114.sqlite", also shuts out
    // the ".partial" files.
    if (name.size() != prefix + 8 + suffix || name.rfind(kPrefix, 0) != 0 ||
        name.compare(prefix + 8, suffix, kSuffix) != 0) {
      continue;
    }
    std::string digits = name.substr(prefix, 8);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    backups.push_back({entry.path().string(),
                       digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6)});
  }
  // Days are fixed-width with the year first, so comparing them as text compares them as dates.
  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return a.day > b.day; });
  return backups;
}

std::optional<NotesBackups::Backup> NotesBackups::NewestGood() const {
  for (const auto& backup : List()) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(backup.path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    SqliteHandle db(raw);
    if (rc != SQLITE_OK) continue;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK) {
      continue;
    }
    // quick_check answers with a single "ok" row for a sound file and with descriptions of the
    // problems otherwise, so the first row is enough.
    bool ok = sqlite3_step(stmt) == SQLITE_ROW &&
              std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok") == 0;
    sqlite3_finalize(stmt);
    if (ok) return backup;
  }
  return std::nullopt;
}

Status QuickCheck(Database::Connection& conn) {
  auto q = conn.Prepare("PRAGMA quick_check");
  if (!q) return q.error();
  auto row = q.value().Step();
  if (!row) return row.error();
  std::string first = row.value() ? q.value().Text(0) : "no answer";
  if (first == "ok") return {};
  return Error{"database is damaged: " + first, ErrorCode::kIo};
}

Result<std::string> MoveDatabaseAside(const std::string& db_path, int64_t now_ms) {
  const std::string stamp = ".damaged-" + std::to_string(now_ms);
  std::string moved;
  // The suffix follows the stamp, as in "notes.sqlite.damaged-1700000000000-wal", so the moved
  // database still finds its log under the name SQLite expects. Files that don't exist are
  // skipped, and the result is empty when the main file was among them.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::string from = db_path + suffix;
    std::string to = db_path + stamp + suffix;
    if (rename(from.c_str(), to.c_str()) != 0) {
      if (errno == ENOENT) continue;
      return Io("move aside " + from);
    }
    if (*suffix == '\0') moved = to;
  }
  return moved;
}

Status RestoreBackup(const std::string& backup_path, const std::string& db_path) {
  const std::string partial = db_path + ".restoring";
  unlink(partial.c_str());
  std::error_code ec;
  fs::copy_file(backup_path, partial, ec);
  if (ec) return Error{"restore " + backup_path + ": " + ec.message(), ErrorCode::kIo};
  // The copy takes over the backup's permissions, so they are narrowed before the file gets its
  // final name.
  chmod(partial.c_str(), 0600);
  // link fails if db_path exists, where rename would silently replace it. It needs both names on
  // one file system, which is why the partial copy sits beside the database.
  if (link(partial.c_str(), db_path.c_str()) != 0) {
    Error error = Io("restore " + db_path);
    unlink(partial.c_str());
    return error;
  }
  unlink(partial.c_str());
  return {};
}

}  // namespace zq
