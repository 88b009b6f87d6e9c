/*
 * Runs the listing through a Vault on a real database file, with a clock moved by hand. The tests
 * compare HistorySummaries with the full History, inspect SQLite's query plan, and reopen a
 * database whose title table was dropped. A forced write stores the text it replaces, so a note's
 * first write adds no history and its current text is not in the list.
 */
#include "vault/history_summaries.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "vault/notes_db.h"
#include "vault/test_util.h"
#include "vault/vault.h"

namespace zq {
namespace {

using testing::FakeClock;
using testing::TempDir;

constexpr const char* kA = "018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kB = "018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5c";
const std::string kScope = R"(:["https://sync.example.com","vk"])";

class HistorySummariesTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }
  // Also called in mid-test to act as a restart. Both pointers are dropped first, so the fixture
  // lets go of the old connection before the same file is opened again.
  void Open() {
    vault_.reset();
    db_.reset();
    auto opened = OpenDb(dir_.File("notes.sqlite"));
    ASSERT_TRUE(opened) << opened.message();
    db_ = opened.value();
    vault_ = std::make_unique<Vault>(db_, clock_.clock());
  }
  void Write(const std::string& id, const std::string& content, const std::string& scope = "") {
    ASSERT_TRUE(vault_->Write(scope, id, "t", content, true));
  }

  // Declared first and so destroyed last, after the vault and database that use files in it.
  TempDir dir_;
  FakeClock clock_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<Vault> vault_;
};

// The summaries are History without texts: same entries, same order, and
// each key fetches exactly its entry.
TEST_F(HistorySummariesTest, SummariesMirrorHistoryAndKeysFetchTheText) {
  // 7 + 5000 characters, well past kTitleChars, so its title has to be cut.
  const std::string long_text = "# Long\n" + std::string(5000, 'x');
  Write(kA, "first");
  Write(kA, long_text);
  Write(kA, "third");  // snapshots of "first" and long_text at the same time
  clock_.Advance(1000);
  Write(kB, "other");
  ASSERT_TRUE(vault_->Delete("", kB, 3));  // a deleted snapshot of "other"
  Write(kA, "scoped", kScope);
  Write(kA, "scoped 2", kScope);

  auto history = vault_->History("");
  auto summaries = vault_->HistorySummaries("");
  ASSERT_TRUE(history && summaries);
  // Three writes to kA leave two snapshots and deleting kB leaves one. The snapshot made in kScope
  // must not be counted.
  ASSERT_EQ(history.value().size(), 3u);
  ASSERT_EQ(summaries.value().size(), history.value().size());
  for (size_t i = 0; i < history.value().size(); ++i) {
    const Snapshot& full = history.value()[i];
    const SnapshotSummary& s = summaries.value()[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(s.id, full.id);
    EXPECT_EQ(s.saved_at, full.saved_at);
    EXPECT_EQ(s.deleted, full.deleted);
    EXPECT_EQ(s.title, full.content.substr(0, kTitleChars));
    auto one = vault_->HistorySnapshot("", s.key);
    ASSERT_TRUE(one && one.value());
    EXPECT_EQ(*one.value(), full);
    // A key is good only in its own scope.
    auto elsewhere = vault_->HistorySnapshot(kScope, s.key);
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(elsewhere.value());
  }
  // Newest first: the deleted "other" was saved 1000 ms after the rest. The two kA snapshots share
  // a time, so the later inserted long_text precedes "first".
  EXPECT_TRUE(summaries.value()[0].deleted);
  EXPECT_EQ(summaries.value()[1].title.size(), size_t(kTitleChars));

  auto json = nlohmann::json(summaries.value()[0]);
  // The exact count keeps the note's text, or any other new field, from slipping into the list
  // unnoticed.
  EXPECT_EQ(json.size(), 5u);
  for (const char* key : {"key", "id", "title", "savedAt", "deleted"})
    EXPECT_TRUE(json.contains(key));

  // Pruned and expired entries leave both.
  clock_.Advance(Vault::kHistoryRetention + 1);
  // No write has happened since the clock moved, so the age limit in the queries alone must hide
  // the entries.
  EXPECT_TRUE(vault_->HistorySummaries("").value().empty());
  EXPECT_FALSE(vault_->HistorySnapshot("", summaries.value()[0].key).value());
  // This write removes the expired rows, and the delete trigger must remove their titles too, or
  // the two counts differ.
  Write(kA, "prunes");
  // The Connection keeps the database locked until the test ends, so the last Vault call comes
  // before it.
  auto conn = db_->Lock();
  auto q =
      conn.Prepare("SELECT (SELECT count(*) FROM history),(SELECT count(*) FROM history_titles)");
  ASSERT_TRUE(q && q.value().Step().value());
  EXPECT_EQ(q.value().Int64(0), q.value().Int64(1));
}

TEST_F(HistorySummariesTest, ListingNeverReadsTheTexts) {
  auto conn = db_->Lock();
  sqlite3_stmt* st = nullptr;
  // A copy of the query in ListSnapshotSummaries: change both together, or this checks a plan that
  // the listing does not use.
  ASSERT_EQ(sqlite3_prepare_v2(conn.handle(),
                               "EXPLAIN QUERY PLAN SELECT h.rowid,h.id,h.saved,h.deleted,"
                               "coalesce(t.title,'') FROM history AS h INDEXED BY history_list "
                               "LEFT JOIN history_titles AS t ON t.hid=h.rowid WHERE h.scope=? "
                               "AND h.saved>=? ORDER BY h.saved DESC,h.rowid DESC",
                               -1, &st, nullptr),
            SQLITE_OK);
  std::string plan;
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Column 3 of EXPLAIN QUERY PLAN is the readable description of the step.
    plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3)) + std::string("; ");
  }
  sqlite3_finalize(st);
  // COVERING is the word that matters: with a plain index search SQLite would still visit each
  // history row.
  EXPECT_NE(plan.find("SEARCH h USING COVERING INDEX history_list"), std::string::npos) << plan;
}

// Snapshots taken by a build without the titles table get their titles when
// the database is next opened.
TEST_F(HistorySummariesTest, OlderSnapshotsGetTitlesAtOpening) {
  Write(kA, "before");
  Write(kA, "after");
  {
    // The inner scope gives the connection back before the next Write needs it.
    auto conn = db_->Lock();
    ASSERT_TRUE(
        conn.Exec("DROP TRIGGER history_title_add; DROP TRIGGER history_title_drop;"
                  " DROP TABLE history_titles;"));
  }
  // Stores "after" as a snapshot while no trigger exists. The title of "before" went with the
  // dropped table, so reopening has to fill in both.
  Write(kA, "later");
  Open();
  auto summaries = vault_->HistorySummaries("");
  ASSERT_TRUE(summaries);
  ASSERT_EQ(summaries.value().size(), 2u);
  EXPECT_EQ(summaries.value()[0].title, "after");
  EXPECT_EQ(summaries.value()[1].title, "before");
}

}  // namespace
}  // namespace zq
