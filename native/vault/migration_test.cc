/*
 * Builds notes databases in temporary directories with raw SQL, opens them through OpenDb, and
 * then reads the files back with raw SQL, so a migration is judged by what reached the disk.
 * LegacyDb lays down the starting state from NoteRow and HistoryRow statements, and Mapped
 * supplies the identifiers to expect. Because Mapped calls the same MigrateNoteId that defines the
 * mapping, these tests check where and when renaming happens; the exact mapped values are pinned
 * by the vectors in note_id_test.cc. The failure cases compare the raw bytes of the file before
 * and after the attempt.
 */
#include "vault/migration.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vault/note_id.h"
#include "vault/notes_db.h"
#include "vault/test_util.h"

namespace zq {
namespace {

using testing::ReadBytes;
using testing::TempDir;

const std::string kAccount = R"(:["https://sync.example.com","vk_1"])";
const std::string kOtherAccount = R"(:["https://sync.example.com","vk_2"])";
const std::string kUUID = "018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5b";

// Runs SQL on a database file through a connection of its own.
void Sql(const std::string& path, const std::string& text) {
  // The error text is copied and the connection closed before the final assertion, because a
  // failing ASSERT returns at once and would skip any cleanup placed after it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err);
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// Rows of a query as "a|b|c" strings, in the query's order.
std::vector<std::string> Rows(const std::string& path, const std::string& query) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // A query that fails adds no further rows, so it shows up as a mismatch with the rows the caller
  // expects. An SQL NULL becomes the text "NULL", which keeps it distinct from an empty string: a
  // NULL and an empty column read "NULL|".
  std::vector<std::string> out;
  sqlite3_exec(
      db, query.c_str(),
      [](void* p, int n, char** vals, char**) {
        std::string row;
        for (int i = 0; i < n; i++) row += (i ? "|" : "") + std::string(vals[i] ? vals[i] : "NULL");
        static_cast<std::vector<std::string>*>(p)->push_back(row);
        // Zero tells sqlite3_exec to go on; any other value would abort the query after this row.
        return 0;
      },
      &out, nullptr);
  sqlite3_close(db);
  return out;
}

// Takes a copy so that query results can be passed in directly. Needed wherever a SELECT has no
// ORDER BY, since SQLite then promises no row order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A database as an earlier version of the program left it: the same tables,
// WAL mode, identifiers in free form, schema version 0.
std::string LegacyDb(const TempDir& dir, const std::string& inserts) {
  std::string path = dir.File("notes.sqlite");
  // Sql closes the only connection when it is done, and closing the last connection to a WAL
  // database folds the log back into the main file. The inserted rows are therefore in the file
  // itself when a test reads its bytes.
  Sql(path, std::string(kOpeningScript) +
                "CREATE TABLE IF NOT EXISTS mirror_config(scope TEXT PRIMARY KEY, dir TEXT NOT "
                "NULL);" +
                inserts);
  return path;
}

// The values are positional: after the content come rev 3, created 1 and updated 2, then deleted 5
// and delete_base 4 for a deleted note or two NULLs for a live one. Arguments are spliced in
// unescaped, so they must not contain a single quote.
std::string NoteRow(const std::string& scope, const std::string& id, const std::string& content,
                    bool deleted = false) {
  return "INSERT INTO notes VALUES('" + scope + "','" + id + "','t','" + content + "',3,1,2," +
         (deleted ? "5,4" : "NULL,NULL") + ");";
}
// Two calls with the same scope and id give rows that differ only in content, which is how one
// note gets several checkpoints.
std::string HistoryRow(const std::string& scope, const std::string& id,
                       const std::string& content) {
  return "INSERT INTO history VALUES('" + scope + "','" + id + "','" + content + "',9,0);";
}

// A mapping that fails is reported here and yields an empty string, so the caller's comparison
// goes on and fails as well.
std::string Mapped(const std::string& scope, const std::string& id) {
  auto r = MigrateNoteId(scope, id);
  EXPECT_TRUE(r) << r.message();
  return r ? r.value() : "";
}

TEST(Migration, RenamesEveryScopeAndKeepsEverythingElse) {
  TempDir dir;
  // The same legacy identifier appears in two scopes and must end up as two different ones, while
  // the note that already has a current identifier must keep it. The sync_state and mirror_config
  // rows are there to show that other tables are left alone.
  auto path = LegacyDb(
      dir, NoteRow("", "note-1700000000000-a", "local a") + NoteRow("", "Groceries", "local b") +
               NoteRow("", kUUID, "already current") +
               NoteRow(kAccount, "note-1700000000000-a", "account a") +
               NoteRow(kAccount, "Gone (Conflict 1700000000500-1)", "", /*deleted=*/true) +
               NoteRow(kOtherAccount, "Groceries", "other b") +
               HistoryRow("", "note-1700000000000-a", "local a old") +
               HistoryRow(kAccount, "note-1700000000000-a", "account a old") +
               // The note row is gone; only its history remains.
               HistoryRow(kAccount, "orphan", "orphan old") +
               HistoryRow(kAccount, "orphan", "orphan older") +
               "INSERT INTO sync_state VALUES('k','v');"
               "INSERT INTO mirror_config VALUES('', '/some/dir');");

  auto db = OpenDb(path);
  ASSERT_TRUE(db) << db.message();
  db.value().reset();

  EXPECT_EQ(Rows(path, "PRAGMA user_version"), std::vector<std::string>{"1"});
  std::vector<std::string> want_notes = {
      "|" + Mapped("", "note-1700000000000-a") + "|local a",
      "|" + Mapped("", "Groceries") + "|local b",
      "|" + kUUID + "|already current",
      kAccount + "|" + Mapped(kAccount, "note-1700000000000-a") + "|account a",
      kAccount + "|" + Mapped(kAccount, "Gone (Conflict 1700000000500-1)") + "|",
      kOtherAccount + "|" + Mapped(kOtherAccount, "Groceries") + "|other b",
  };
  // The mapped identifiers contain hash digits, so their order can't be written down by hand; both
  // sides are sorted the same way instead.
  std::sort(want_notes.begin(), want_notes.end());
  EXPECT_EQ(Sorted(Rows(path, "SELECT scope,id,content FROM notes")), want_notes);
  EXPECT_NE(Mapped("", "Groceries"), Mapped(kOtherAccount, "Groceries"));

  std::vector<std::string> want_history = {
      "|" + Mapped("", "note-1700000000000-a") + "|local a old",
      kAccount + "|" + Mapped(kAccount, "note-1700000000000-a") + "|account a old",
      kAccount + "|" + Mapped(kAccount, "orphan") + "|orphan old",
      kAccount + "|" + Mapped(kAccount, "orphan") + "|orphan older",
  };
  std::sort(want_history.begin(), want_history.end());
  EXPECT_EQ(Sorted(Rows(path, "SELECT scope,id,content FROM history")), want_history);

  // Only identifiers change: revisions, times and deletion state stay.
  EXPECT_EQ(Rows(path,
                 "SELECT rev,created,updated,deleted,delete_base FROM notes WHERE content="
                 "''"),
            std::vector<std::string>{"3|1|2|5|4"});
  EXPECT_EQ(Rows(path, "SELECT key,value FROM sync_state"), std::vector<std::string>{"k|v"});
  EXPECT_EQ(Rows(path, "SELECT scope,dir FROM mirror_config"),
            std::vector<std::string>{"|/some/dir"});
}

TEST(Migration, RunsOnce) {
  TempDir dir;
  // Setting the version to 1 beforehand is the only thing that marks this database as done.
  // "Legacy" is not a valid current identifier, so finding it unchanged proves that the version
  // alone stopped the renaming.
  auto path = LegacyDb(dir, NoteRow("", "Legacy", "x") + "PRAGMA user_version=1;");
  ASSERT_TRUE(OpenDb(path));
  EXPECT_EQ(Rows(path, "SELECT id FROM notes"), std::vector<std::string>{"Legacy"});
  EXPECT_EQ(Rows(path, "PRAGMA user_version"), std::vector<std::string>{"1"});
}

TEST(Migration, NewDatabaseEndsAtVersionOne) {
  TempDir dir;
  auto path = dir.File("notes.sqlite");
  ASSERT_TRUE(OpenDb(path));
  // The second open meets version 1 and must succeed without migrating again.
  ASSERT_TRUE(OpenDb(path)) << "reopening a migrated database";
  EXPECT_EQ(Rows(path, "PRAGMA user_version"), std::vector<std::string>{"1"});
  EXPECT_EQ(Rows(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

// A failed migration must leave the file exactly as it was, so that the next
// launch can try again.
TEST(Migration, FailuresLeaveTheFileUntouched) {
  struct Case {
    const char* name;
    std::string inserts;
    std::string error;
  };
  const std::string one_element = R"(:["only"])";
  // The two duplicate cases collide in different ways: in one, a note maps to an identifier
  // another note already holds; in the other, a history row without a note of its own maps to the
  // identifier of an existing note. The "not json" case also has a row that could be renamed,
  // which must stay as it is too.
  const Case cases[] = {
      {"one-element scope", NoteRow(one_element, "Legacy", "x"), "invalid account scope"},
      {"empty vault key", HistoryRow(R"(:["origin",""])", "Legacy", "x"), "invalid account scope"},
      {"not json", NoteRow(":nope", "Legacy", "x") + NoteRow("", "Fine", "y"),
       "invalid account scope"},
      {"duplicate mapping",
       NoteRow(kAccount, "Groceries", "x") + NoteRow(kAccount, Mapped(kAccount, "Groceries"), "y"),
       "duplicate note ID during migration"},
      {"duplicate via history only",
       HistoryRow("", "Groceries", "x") + NoteRow("", Mapped("", "Groceries"), "y"),
       "duplicate note ID during migration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = LegacyDb(dir, c.inserts);
    const std::string before = ReadBytes(path);
    // Two empty reads would compare equal, so an unreadable file must stop the case here.
    ASSERT_FALSE(before.empty());
    auto db = OpenDb(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.message(), c.error);
    // Comparing to a bool keeps gtest from printing two binary files on a mismatch. The check
    // comes before Rows opens another connection to the file.
    EXPECT_EQ(ReadBytes(path) == before, true) << "file changed";
    EXPECT_EQ(Rows(path, "PRAGMA user_version"), std::vector<std::string>{"0"});
  }
}

// A malformed scope matters only when an identifier has to be derived from it. MigrateNoteId
// returns the current identifier before it parses the scope, so this database migrates although
// the same scope fails with "Legacy" above.
TEST(Migration, BadScopeWithOnlyCurrentIdsMigrates) {
  TempDir dir;
  auto path = LegacyDb(dir, NoteRow(R"(:["only"])", kUUID, "x") + NoteRow("", "Legacy", "y"));
  auto db = OpenDb(path);
  ASSERT_TRUE(db) << db.message();
  db.value().reset();
  std::vector<std::string> want = {Mapped("", "Legacy"), kUUID};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Rows(path, "SELECT id FROM notes ORDER BY 1"), want);
}

}  // namespace
}  // namespace zq
