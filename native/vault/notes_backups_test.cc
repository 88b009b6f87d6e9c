/*
 * Exercises opening, daily copies, damage and restore on real SQLite files, with a temporary
 * folder for each test. Notes go in through Vault, NotesBackups copies and lists them, and the
 * results are read back as bytes, file modes or reopened databases. Backup days come from a
 * FakeClock, while the vaults run on the system clock. Openings stand in braces where the database
 * must be closed before its files are examined or reused.
 */
#include "vault/notes_backups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vault/notes_db.h"
#include "vault/test_util.h"
#include "vault/vault.h"

namespace zq {
namespace {

using testing::FakeClock;
using testing::ReadBytes;
using testing::TempDir;

constexpr int64_t kDay = 86'400'000;

// The version digit 7 and variant digit 8 give the UUIDv7 form Vault::Write asks for; i fills the
// last twelve digits in hex, so 109 ends in 06d.
std::string NoteId(int i) {
  char id[64];
  std::snprintf(id, sizeof id, "018f3a6b-2c4d-7e5f-8a9b-%012x", i);
  return id;
}

// A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
void WriteNotes(Vault& vault, int from, int count, size_t size, char fill) {
  for (int i = from; i < from + count; ++i) {
    auto w = vault.Write("", NoteId(i), "t", std::string(size, fill), false);
    ASSERT_TRUE(w) << w.message();
  }
}

int ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The journal of one database left beside another of the same page size, as
// when a copy is restored over a file whose last run ended abruptly: SQLite
// replays it, and only a check tells that the result is damaged.
TEST(NotesOpening, AStaleJournalBesideAnotherDatabaseIsCaught) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("a"));
  std::filesystem::create_directories(dir.File("b"));
  const std::string a = dir.File("a/notes.sqlite"), b = dir.File("b/notes.sqlite");
  std::string stale_wal;
  {
    // Both owners of the database end with this block, so it closes and its pages reach the main
    // file before the next opening starts a new journal.
    auto db = OpenDb(a);
    ASSERT_TRUE(db) << db.message();
    Vault vault(db.value());
    WriteNotes(vault, 0, 200, 3000, 'a');
  }
  {
    auto db = OpenDb(a);
    ASSERT_TRUE(db) << db.message();
    Vault vault(db.value());
    WriteNotes(vault, 100, 150, 500, 'c');
    stale_wal = ReadBytes(a + "-wal");  // taken while the app runs
  }
  ASSERT_FALSE(stale_wal.empty());
  {
    auto db = OpenDb(b);
    ASSERT_TRUE(db) << db.message();
    Vault vault(db.value());
    WriteNotes(vault, 1000, 40, 9000, 'b');
  }
  // The stream is a temporary destroyed at the semicolon, so the bytes are written out before
  // OpenDb looks for the -wal file.
  std::ofstream(b + "-wal", std::ios::binary) << stale_wal;

  auto reopened = OpenDb(b);
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.message().rfind("database is damaged", 0), 0u) << reopened.message();
}

TEST(NotesOpening, ACleanDatabaseIsNotChecked) {
  TempDir dir;
  const std::string path = dir.File("notes.sqlite");
  { ASSERT_TRUE(OpenDb(path)); }
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  EXPECT_TRUE(OpenDb(path));
}

TEST(NotesBackupsTest, OneCopyADayTheLastSevenOwnerOnly) {
  TempDir dir;
  FakeClock clock(1'800'000'000'000);
  auto db = OpenDb(dir.File("notes.sqlite"));
  ASSERT_TRUE(db) << db.message();
  Vault vault(db.value());
  NotesBackups backups(NotesBackups::FolderFor(dir.File("notes.sqlite")), clock.clock());
  EXPECT_EQ(NotesBackups::FolderFor(dir.File("notes.sqlite")), dir.File("backups"));

  // The clock starts at 08:00 UTC: 1'800'000'000'000 leaves 28'800'000 ms over whole days. A third
  // of a day later it is 16:00 on the same date, and the other two thirds lead to 08:00 on the
  // next, so both calls of a round share one date.
  for (int day = 0; day < 10; ++day) {
    WriteNotes(vault, day, 1, 100, 'x');
    ASSERT_TRUE(backups.BackUpIfDue(*db.value()));
    clock.Advance(kDay / 3);
    // Later the same day: nothing new.
    WriteNotes(vault, 100 + day, 1, 100, 'y');
    ASSERT_TRUE(backups.BackUpIfDue(*db.value()));
    clock.Advance(kDay - kDay / 3);
  }
  auto list = backups.List();
  // Ten days were copied, so days 0 to 2 have been pruned and 3 to 9 remain.
  ASSERT_EQ(list.size(), NotesBackups::kKept);
  EXPECT_GT(list.front().day, list.back().day);
  EXPECT_EQ(ModeOf(dir.File("backups")), 0700);
  for (const auto& b : list) EXPECT_EQ(ModeOf(b.path), 0600) << b.path;

  // The newest copy is a whole database with the day's first write only.
  auto copy = OpenDb(list.front().path);
  ASSERT_TRUE(copy) << copy.message();
  Vault copied(copy.value());
  // Note 9 went in before the last day's copy and note 109 after it; finding 109 would mean the
  // second call had replaced the copy.
  EXPECT_TRUE(copied.Read("", NoteId(9)).value().has_value());
  EXPECT_FALSE(copied.Read("", NoteId(109)).value().has_value());
}

TEST(NotesBackupsTest, NewestGoodSkipsDamagedCopies) {
  TempDir dir;
  FakeClock clock;
  auto db = OpenDb(dir.File("notes.sqlite"));
  ASSERT_TRUE(db) << db.message();
  Vault vault(db.value());
  NotesBackups backups(dir.File("backups"), clock.clock());
  EXPECT_FALSE(backups.NewestGood());
  WriteNotes(vault, 0, 1, 100, 'x');
  ASSERT_TRUE(backups.BackUpIfDue(*db.value()));
  clock.Advance(kDay);
  ASSERT_TRUE(backups.BackUpIfDue(*db.value()));
  auto list = backups.List();
  ASSERT_EQ(list.size(), 2u);
  // The name keeps its date, so this file still lists first and NewestGood has to look inside to
  // reject it.
  std::ofstream(list.front().path, std::ios::binary | std::ios::trunc) << "not a database";
  auto good = backups.NewestGood();
  ASSERT_TRUE(good);
  EXPECT_EQ(good->path, list.back().path);
}

TEST(NotesBackupsTest, DamagedFilesAreMovedAsideAndABackupPutInPlace) {
  TempDir dir;
  const std::string path = dir.File("notes.sqlite");
  for (const char* suffix : {"", "-wal", "-shm"}) std::ofstream(path + suffix) << "junk" << suffix;
  auto moved = MoveDatabaseAside(path, 42);
  ASSERT_TRUE(moved) << moved.message();
  EXPECT_EQ(moved.value(), path + ".damaged-42");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(path + suffix));
    EXPECT_EQ(ReadBytes(path + ".damaged-42" + suffix), std::string("junk") + suffix);
  }
  std::string backup = dir.File("backup.sqlite");
  { ASSERT_TRUE(OpenDb(backup)); }
  ASSERT_TRUE(RestoreBackup(backup, path));
  EXPECT_EQ(ModeOf(path), 0600);
  EXPECT_TRUE(OpenDb(path));
  // Never over an existing file.
  EXPECT_FALSE(RestoreBackup(backup, path));
}

}  // namespace
}  // namespace zq
