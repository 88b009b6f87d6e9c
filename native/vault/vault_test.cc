#include "vault/vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "vault/note_id.h"
#include "vault/notes_db.h"
#include "vault/test_util.h"

namespace zq {
namespace {

using testing::FakeClock;
using testing::TempDir;

constexpr const char* kA = "018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kB = "018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5c";
const std::string kScope = R"(:["https://sync.example.com","vk"])";

struct Notice {
  std::string scope, id, content;
  bool deleted;
  bool operator==(const Notice&) const = default;
};

class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = openDB(dir.file("notes.sqlite"));
    ASSERT_TRUE(opened) << opened.message();
    db = opened.value();
    vault = std::make_unique<Vault>(db, clock.clock());
    vault->setOnChange([this](const std::string& scope, const std::string& id,
                              const std::string& content, bool deleted) {
      notices.push_back({scope, id, content, deleted});
    });
  }

  Note write(const std::string& id, const std::string& content, bool force = false,
             const std::string& scope = "") {
    auto r = vault->Write(scope, id, "title", content, force);
    EXPECT_TRUE(r) << r.message();
    return r ? r.value() : Note{};
  }
  void del(const std::string& id, int64_t base, const std::string& scope = "") {
    auto st = vault->Delete(scope, id, base);
    EXPECT_TRUE(st) << st.message();
  }
  std::vector<Snapshot> history(const std::string& scope = "") {
    auto r = vault->History(scope);
    EXPECT_TRUE(r) << r.message();
    return r ? r.value() : std::vector<Snapshot>{};
  }

  TempDir dir;
  FakeClock clock;
  std::shared_ptr<Database> db;
  std::unique_ptr<Vault> vault;
  std::vector<Notice> notices;
};

TEST_F(VaultTest, WriteReadAndRevisions) {
  const int64_t t0 = clock.now();
  Note first = write(kA, "one");
  EXPECT_EQ(first, (Note{kA, "title", "one", 1, t0, t0, std::nullopt}));
  clock.advance(10);
  Note second = write(kA, "one");
  EXPECT_EQ(second.rev, 2) << "same text still raises the revision";
  EXPECT_EQ(second.createdAt, t0);
  EXPECT_EQ(second.updatedAt, t0 + 10);
  EXPECT_TRUE(history().empty()) << "same text leaves no snapshot";

  auto read = vault->Read("", kA);
  ASSERT_TRUE(read && read.value());
  EXPECT_EQ(*read.value(), second);
  auto other = vault->Read(kScope, kA);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other.value()) << "scopes are separate";
  auto missing = vault->Read("", kB);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing.value());
}

// One table of checkpoint decisions. Each case starts from a note whose text
// is `before` and whose last snapshot (if any) was taken `sinceSnapshot` ms
// ago, then writes `after`.
TEST_F(VaultTest, CheckpointRules) {
  const std::string hundred(100, 'x'), fortyNine(49, 'y'), fifty(50, 'y');
  const std::string wideHundred = [] {
    std::string s;
    for (int i = 0; i < 100; i++) s += "é";
    return s;
  }();
  struct Case {
    const char* name;
    std::string before;
    int64_t sinceSnapshot;  // -1: the note has no snapshot at all
    std::string after;
    bool force;
    bool want;
  };
  const Case cases[] = {
      {"first change of a new note", "a", -1, "b", false, true},
      {"same text", "a", -1, "a", false, false},
      {"same text forced", "a", -1, "a", true, false},
      {"30 s after a snapshot", "a", 30'000, "b", false, false},
      {"59.999 s after a snapshot", "a", 59'999, "b", false, false},
      {"60 s after a snapshot", "a", 60'000, "b", false, true},
      {"forced seconds after a snapshot", "a", 2'000, "b", true, true},
      {"cut 100 to 49", hundred, 1'000, fortyNine, false, true},
      {"cut 100 to 50", hundred, 1'000, fifty, false, false},
      {"cut 100 to 50 forced", hundred, 1'000, fifty, true, true},
      {"length counts characters, not bytes", wideHundred, 1'000, std::string(60, 'x'), false,
       false},
      {"growing text", "a", 1'000, hundred, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A distinct note per case, so history of one case cannot hide another's.
    std::string id = std::string(kA).substr(0, 30) + std::to_string(100000 + n++);
    ASSERT_TRUE(isNoteID(id));
    if (c.sinceSnapshot < 0) {
      write(id, c.before);
    } else {
      write(id, "seed");
      clock.advance(120'000);
      write(id, c.before, /*force=*/true);  // snapshot of "seed"
      clock.advance(c.sinceSnapshot);
    }
    auto count = [&] {
      int k = 0;
      for (const auto& s : history())
        if (s.id == id) k++;
      return k;
    };
    const int beforeCount = count();
    write(id, c.after, c.force);
    const auto snaps = history();
    EXPECT_EQ(count() - beforeCount, c.want ? 1 : 0);
    if (c.want) {
      EXPECT_EQ(snaps.front().id, id);
      EXPECT_EQ(snaps.front().content, c.before) << "the replaced text is kept";
      EXPECT_EQ(snaps.front().savedAt, clock.now());
      EXPECT_FALSE(snaps.front().deleted);
    }
    clock.advance(1'000'000);
  }
}

TEST_F(VaultTest, DeleteLeavesMarkedSnapshotAndPendingState) {
  write(kA, "");
  clock.advance(1);
  write(kA, "");  // no snapshot yet: text unchanged
  del(kA, 0);
  auto snaps = history();
  ASSERT_EQ(snaps.size(), 1u) << "deleting snapshots even an empty text";
  EXPECT_EQ(snaps[0], (Snapshot{kA, "", clock.now(), true}));

  struct Step {
    int64_t base;
    std::vector<Deletion> pending;
  };
  const Step steps[] = {{0, {}}, {7, {{kA, 7}}}, {0, {}}, {9, {{kA, 9}}}};
  for (const auto& s : steps) {
    del(kA, s.base);
    auto pending = vault->Pending("");
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending.value(), s.pending) << "base " << s.base;
    auto other = vault->Pending(kScope);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other.value().empty());
  }
  EXPECT_EQ(history().size(), 1u) << "deleting a deleted note snapshots nothing more";
  auto read = vault->Read("", kA);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read.value());
  auto list = vault->List("");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list.value().empty());
}

TEST_F(VaultTest, RevivingADeletedNote) {
  const int64_t created = clock.now();
  write(kA, "one");  // rev 1
  clock.advance(5);
  del(kA, 3);  // rev 2
  clock.advance(5);
  del(kA, 0);  // rev 3
  clock.advance(5);
  Note back = write(kA, "two");
  EXPECT_EQ(back.rev, 4);
  EXPECT_EQ(back.createdAt, created);
  auto pending = vault->Pending("");
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending.value().empty()) << "a revived note has no deletion to send";
  auto read = vault->Read("", kA);
  ASSERT_TRUE(read && read.value());
  EXPECT_EQ(read.value()->content, "two");
}

TEST_F(VaultTest, DeletingUnknownNoteCreatesNothingButNotifies) {
  del(kA, 7);
  EXPECT_EQ(notices, (std::vector<Notice>{{"", kA, "", true}}));
  auto pending = vault->Pending("");
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending.value().empty());
  EXPECT_TRUE(history().empty());
  clock.advance(1);
  EXPECT_EQ(write(kA, "x").rev, 1) << "no row was created by the delete";
}

TEST_F(VaultTest, ListOrderScopesAndSummaries) {
  write(kA, "a text", false, kScope);
  clock.advance(1);
  write(kB, "b text", false, kScope);
  clock.advance(1);
  write(kA, "a again", false, kScope);
  write(kB, "local", false, "");
  clock.advance(1);
  const std::string kC = newNoteID();
  write(kC, "gone", false, kScope);
  del(kC, 0, kScope);

  auto list = vault->List(kScope);
  ASSERT_TRUE(list);
  const int64_t t = clock.now();
  EXPECT_EQ(list.value(), (std::vector<Note>{{kA, "title", "", 2, 0, t - 1, std::nullopt},
                                             {kB, "title", "", 1, 0, t - 2, std::nullopt}}));
  auto empty = vault->List("nobody");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty.value().empty());
}

TEST_F(VaultTest, HistoryWindowAndPruning) {
  const int64_t t0 = clock.now();
  write(kA, "v1", false, kScope);
  write(kA, "v2", true, kScope);  // snapshot of v1 at t0
  write(kA, "v3", true, kScope);  // snapshot of v2 at t0, inserted later
  auto snaps = history(kScope);
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(snaps[0].content, "v2") << "equal times: later inserted first";
  EXPECT_EQ(snaps[1].content, "v1");

  clock.set(t0 + Vault::kHistoryRetention);
  EXPECT_EQ(history(kScope).size(), 2u) << "exactly 30 days old is still shown";
  clock.set(t0 + Vault::kHistoryRetention + 1);
  EXPECT_TRUE(history(kScope).empty()) << "30 days and 1 ms old is not";

  // A change that takes no checkpoint does not prune.
  write(kB, "new note", false, "");
  auto countRows = [&] {
    auto conn = db->lock();
    auto q = conn.prepare("SELECT count(*) FROM history");
    EXPECT_TRUE(q && q.value().step().value());
    return q.value().int64(0);
  };
  EXPECT_EQ(countRows(), 2);
  // A checkpoint in any scope prunes every scope's expired snapshots.
  write(kB, "changed", true, "");
  EXPECT_EQ(countRows(), 1);
  EXPECT_EQ(history("").size(), 1u);
}

TEST_F(VaultTest, RefusesNonIdentifiers) {
  const std::string bad[] = {"018F3A6B-2C4D-7E5F-8A9B-0C1D2E3F4A5B", "note-1700000000000-a", "",
                             "018f3a6b-2c4d-4e5f-8a9b-0c1d2e3f4a5b"};
  for (const auto& id : bad) {
    auto w = vault->Write("", id, "t", "c", false);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.message(), "expected UUIDv7 note ID");
    auto d = vault->Delete("", id, 1);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.message(), "expected UUIDv7 note ID");
  }
  EXPECT_TRUE(notices.empty());
  auto list = vault->List("");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list.value().empty());
}

TEST_F(VaultTest, NotificationsOnlyForNotifyingCalls) {
  write(kA, "x");
  ASSERT_TRUE(vault->writeNoNotify("", kA, "t", "from mirror", true));
  ASSERT_TRUE(vault->deleteNoNotify("", kA, 2));
  del(kB, 0, kScope);
  EXPECT_EQ(notices, (std::vector<Notice>{{"", kA, "x", false}, {kScope, kB, "", true}}));
  auto pending = vault->Pending("");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending.value(), (std::vector<Deletion>{{kA, 2}}));
}

// A failing statement rolls back the whole change: no checkpoint, no
// pruning, no new revision and no notification survive.
TEST_F(VaultTest, FailedChangeRollsBackEverything) {
  const int64_t t0 = clock.now();
  write(kB, "old", false, kScope);
  write(kB, "older", true, kScope);  // snapshot at t0, expired below
  write(kA, "kept");
  notices.clear();
  clock.set(t0 + Vault::kHistoryRetention + 10);
  ASSERT_TRUE(
      db->lock().exec("CREATE TRIGGER refuse BEFORE UPDATE ON notes WHEN NEW.content='boom' "
                      "BEGIN SELECT RAISE(ABORT,'refused by trigger'); END;"));

  auto w = vault->Write("", kA, "t", "boom", true);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.message(), "refused by trigger");
  EXPECT_TRUE(notices.empty());
  auto read = vault->Read("", kA);
  ASSERT_TRUE(read && read.value());
  EXPECT_EQ(read.value()->rev, 1);
  EXPECT_EQ(read.value()->content, "kept");
  auto conn = db->lock();
  auto q = conn.prepare("SELECT count(*) FROM history");
  ASSERT_TRUE(q && q.value().step().value());
  EXPECT_EQ(q.value().int64(0), 1) << "neither the checkpoint nor the pruning survived";
}

TEST_F(VaultTest, SyncState) {
  auto missing = vault->ReadSyncState("k");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.value(), "");
  ASSERT_TRUE(vault->WriteSyncState("k", "v1"));
  ASSERT_TRUE(vault->WriteSyncState("k", "v2"));
  ASSERT_TRUE(vault->WriteSyncState("other", ""));
  EXPECT_EQ(vault->ReadSyncState("k").value(), "v2");
  EXPECT_EQ(vault->ReadSyncState("other").value(), "");
}

// The notification runs with the connection free: a handler that needs the
// database (as the mirror's does, directly or through a thread holding its
// own lock) must not wait for the write that called it.
TEST_F(VaultTest, NotificationRunsAfterConnectionIsReleased) {
  std::mutex mirrorMu;
  bool sawNote = false, timedOut = false;
  // Outlives the handler: if the read is stuck, the handler must return
  // without waiting for it, or a faulty vault would hang this test.
  std::future<Result<std::optional<Note>>> other;
  vault->setOnChange(
      [&](const std::string& scope, const std::string& id, const std::string&, bool) {
        std::lock_guard hold(mirrorMu);
        // Another thread needs the database while this one holds the mirror lock.
        other = std::async(std::launch::async, [&, scope, id] { return vault->Read(scope, id); });
        if (other.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
          timedOut = true;
          return;
        }
        auto r = other.get();
        sawNote = r && r.value() && r.value()->content == "text";
      });
  write(kA, "text");
  EXPECT_FALSE(timedOut) << "notification ran while the connection was held";
  EXPECT_TRUE(sawNote) << "the note must be committed before the notification";
}

TEST_F(VaultTest, ConcurrentWritersKeepEveryRevision) {
  vault->setOnChange(nullptr);
  constexpr int kThreads = 4, kWrites = 50;
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; i++) {
        if (!vault->Write("", kA, "t", std::to_string(t * 1000 + i), i % 7 == 0)) failures++;
        if (!vault->List("")) failures++;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  auto read = vault->Read("", kA);
  ASSERT_TRUE(read && read.value());
  EXPECT_EQ(read.value()->rev, kThreads * kWrites);
}

TEST_F(VaultTest, ListReadsOnlyTheCoveringIndex) {
  auto conn = db->lock();
  auto plan = [&](const char* sql) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(conn.handle(), (std::string("EXPLAIN QUERY PLAN ") + sql).c_str(),
                                 -1, &st, nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
      out += reinterpret_cast<const char*>(sqlite3_column_text(st, 3)) + std::string("; ");
    sqlite3_finalize(st);
    return out;
  };
  EXPECT_EQ(plan("SELECT id,title,rev,updated FROM notes WHERE scope=? AND deleted IS NULL "
                 "ORDER BY updated DESC"),
            "SEARCH notes USING COVERING INDEX listing (scope=? AND deleted=?); ");
  EXPECT_NE(plan("SELECT title,content,rev,created,updated FROM notes WHERE scope=? AND id=? "
                 "AND deleted IS NULL")
                .find("sqlite_autoindex_notes_1"),
            std::string::npos);
}

TEST(VaultFiles, DatabaseFilesAreOwnerOnly) {
  TempDir dir;
  struct UmaskGuard {
    mode_t old = umask(022);
    ~UmaskGuard() { umask(old); }
  } permissive;
  auto mode = [](const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };
  {
    auto db = openDB(dir.file("notes.sqlite"));
    ASSERT_TRUE(db) << db.message();
    Vault vault(db.value());
    ASSERT_TRUE(vault.Write("", kA, "t", "c", false));
    for (const char* f : {"notes.sqlite", "notes.sqlite-wal", "notes.sqlite-shm"})
      EXPECT_EQ(mode(dir.file(f)), 0600u) << f;
  }
  // Files left readable by an earlier version (here still open by another
  // connection, so its -wal and -shm exist) are narrowed on opening.
  const std::string older = dir.file("older.sqlite");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(older.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(raw, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    ASSERT_EQ(chmod((older + suffix).c_str(), 0644), 0) << suffix;
  }
  {
    auto db = openDB(older);
    ASSERT_TRUE(db) << db.message();
    for (const char* suffix : {"", "-wal", "-shm"})
      EXPECT_EQ(mode(older + suffix), 0600u) << suffix;
  }
  sqlite3_close(raw);
}

TEST(VaultJSON, RecordsUseThePageKeys) {
  Note n{kA, "T", "C", 3, 10, 20, std::nullopt};
  nlohmann::json j = n;
  EXPECT_EQ(j.dump(), R"({"content":"C","createdAt":10,"deletedAt":null,"id":")" + std::string(kA) +
                          R"(","rev":3,"title":"T","updatedAt":20})");
  EXPECT_EQ(j.get<Note>(), n);
  n.deletedAt = 30;
  EXPECT_EQ(nlohmann::json(n).get<Note>(), n);

  Snapshot s{kA, "C", 5, true};
  EXPECT_EQ(nlohmann::json(s).dump(),
            R"({"content":"C","deleted":true,"id":")" + std::string(kA) + R"(","savedAt":5})");
  EXPECT_EQ(nlohmann::json(s).get<Snapshot>(), s);

  Deletion d{kA, 7};
  EXPECT_EQ(nlohmann::json(d).dump(), R"({"deleteBaseRev":7,"id":")" + std::string(kA) + R"("})");
  EXPECT_EQ(nlohmann::json(d).get<Deletion>(), d);
  EXPECT_EQ(nlohmann::json(std::vector<Note>{}).dump(), "[]") << "empty lists are never null";
}

}  // namespace
}  // namespace zq
