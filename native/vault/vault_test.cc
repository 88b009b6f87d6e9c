/*
 * Runs Vault against a real SQLite database in a temporary folder, with a fake clock, so that time
 * limits can be tested to the millisecond without sleeping. The fixture opens the database, builds
 * a vault on it and records change notices in a vector; its helpers report a failed call and hand
 * back plain values. Tests change notes through the vault, then look at the result through reads,
 * lists, history, pending deletions and notices. Where the vault's own answers would hide
 * something, such as expired rows, file modes or query plans, a test goes to the database or the
 * file system directly.
 */
#include "vault/vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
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

// The two identifiers differ only in their last character, so a lookup that compared less than the
// whole ID would mix them up.
constexpr const char* kA = "018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kB = "018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5c";
const std::string kScope = R"(:["https://sync.example.com","vk"])";

// The defaulted comparison lets a test check a whole vector of notices at once, which covers their
// number and order as well as their fields.
struct Notice {
  std::string scope, id, content;
  bool deleted;
  bool operator==(const Notice&) const = default;
};

class VaultTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so tests may use db_ and vault_ without
  // checking them. The handler appends to notices_ without a lock, so a test that writes from
  // several threads must replace it first.
  void SetUp() override {
    auto opened = OpenDb(dir_.File("notes.sqlite"));
    ASSERT_TRUE(opened) << opened.message();
    db_ = opened.value();
    vault_ = std::make_unique<Vault>(db_, clock_.clock());
    vault_->SetOnChange([this](const std::string& scope, const std::string& id,
                               const std::string& content, bool deleted) {
      notices_.push_back({scope, id, content, deleted});
    });
  }

  // Uses EXPECT because ASSERT can only return from a void function. After a failure the test goes
  // on with an empty Note, so later mismatches may just follow from the first one.
  Note Write(const std::string& id, const std::string& content, bool force = false,
             const std::string& scope = "") {
    auto r = vault_->Write(scope, id, "title", content, force);
    EXPECT_TRUE(r) << r.message();
    return r ? r.value() : Note{};
  }
  void Del(const std::string& id, int64_t base, const std::string& scope = "") {
    auto st = vault_->Delete(scope, id, base);
    EXPECT_TRUE(st) << st.message();
  }
  std::vector<Snapshot> History(const std::string& scope = "") {
    auto r = vault_->History(scope);
    EXPECT_TRUE(r) << r.message();
    return r ? r.value() : std::vector<Snapshot>{};
  }

  // Declaration order matters, because members are destroyed in reverse: the vault goes before the
  // clock it reads, and the vault and db_ let go of the database before the folder object is
  // destroyed.
  TempDir dir_;
  FakeClock clock_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<Vault> vault_;
  std::vector<Notice> notices_;
};

TEST_F(VaultTest, WriteReadAndRevisions) {
  const int64_t t0 = clock_.now();
  Note first = Write(kA, "one");
  EXPECT_EQ(first, (Note{kA, "title", "one", 1, t0, t0, std::nullopt}));
  clock_.Advance(10);
  Note second = Write(kA, "one");
  EXPECT_EQ(second.rev, 2) << "same text still raises the revision";
  EXPECT_EQ(second.created_at, t0);
  EXPECT_EQ(second.updated_at, t0 + 10);
  EXPECT_TRUE(History().empty()) << "same text leaves no snapshot";

  // Read answers on two levels: the outer result says whether the query worked, the inner optional
  // whether a live note was found. A missing note is therefore a success with an empty value, and
  // both levels have to be checked.
  auto read = vault_->Read("", kA);
  ASSERT_TRUE(read && read.value());
  EXPECT_EQ(*read.value(), second);
  auto other = vault_->Read(kScope, kA);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other.value()) << "scopes are separate";
  auto missing = vault_->Read("", kB);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing.value());
}

// One table of checkpoint decisions. Each case starts from a note whose text
// is `before` and whose last snapshot (if any) was taken `sinceSnapshot` ms
// ago, then writes `after`.
TEST_F(VaultTest, CheckpointRules) {
  const std::string hundred(100, 'x'), forty_nine(49, 'y'), fifty(50, 'y');
  // Each "é" takes two bytes in UTF-8, so this is 100 characters but 200 bytes. Cutting it to 60
  // keeps more than half of the characters but less than half of the bytes, so only a count of
  // characters gives the expected "no snapshot".
  const std::string wide_hundred = [] {
    std::string s;
    for (int i = 0; i < 100; i++) s += "é";
    return s;
  }();
  struct Case {
    const char* name;
    std::string before;
    int64_t since_snapshot;  // -1: the note has no snapshot at all
    std::string after;
    bool force;
    bool want;
  };
  // A changed text is snapshotted if the note has no snapshot yet, if the last one is at least
  // 60,000 ms old, if the write is forced, or if the text shrinks to less than half. From 100
  // characters, 49 is below half and 50 is not. Force does not help when the text stays the same.
  const Case cases[] = {
      {"first change of a new note", "a", -1, "b", false, true},
      {"same text", "a", -1, "a", false, false},
      {"same text forced", "a", -1, "a", true, false},
      {"30 s after a snapshot", "a", 30'000, "b", false, false},
      {"59.999 s after a snapshot", "a", 59'999, "b", false, false},
      {"60 s after a snapshot", "a", 60'000, "b", false, true},
      {"forced seconds after a snapshot", "a", 2'000, "b", true, true},
      {"cut 100 to 49", hundred, 1'000, forty_nine, false, true},
      {"cut 100 to 50", hundred, 1'000, fifty, false, false},
      {"cut 100 to 50 forced", hundred, 1'000, fifty, true, true},
      {"length counts characters, not bytes", wide_hundred, 1'000, std::string(60, 'x'), false,
       false},
      {"growing text", "a", 1'000, hundred, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A distinct note per case, so history of one case cannot hide another's.
    std::string id = std::string(kA).substr(0, 30) + std::to_string(100000 + n++);
    // The first 30 characters of kA plus six digits give the full 36, as in "...-0c1d2e100000" for
    // the first case. The counter starts at 100000 to keep the width fixed.
    ASSERT_TRUE(IsNoteId(id));
    if (c.since_snapshot < 0) {
      Write(id, c.before);
    } else {
      // Creating the note takes no snapshot. The forced write two minutes later stores "seed" as
      // one, and the clock then moves by exactly the age the case asks for, so that age is
      // measured from a known snapshot.
      Write(id, "seed");
      clock_.Advance(120'000);
      Write(id, c.before, /*force=*/true);  // snapshot of "seed"
      clock_.Advance(c.since_snapshot);
    }
    // History covers all notes of the scope, so the snapshots of this case's note are picked out
    // by ID.
    auto count = [&] {
      int k = 0;
      for (const auto& s : History())
        if (s.id == id) k++;
      return k;
    };
    // The setup may already have left the "seed" snapshot, so the case is judged by the difference
    // and not by the total.
    const int before_count = count();
    Write(id, c.after, c.force);
    const auto snaps = History();
    EXPECT_EQ(count() - before_count, c.want ? 1 : 0);
    if (c.want) {
      // History lists the newest snapshot first, so the one just taken must be at the front,
      // stamped with the time of the write that replaced the text.
      EXPECT_EQ(snaps.front().id, id);
      EXPECT_EQ(snaps.front().content, c.before) << "the replaced text is kept";
      EXPECT_EQ(snaps.front().saved_at, clock_.now());
      EXPECT_FALSE(snaps.front().deleted);
    }
    // Moves on by 1,000 seconds so that the next case's snapshots are strictly newer than this
    // one's. All cases together take under four hours, far inside the 30-day window, so nothing
    // expires during the loop.
    clock_.Advance(1'000'000);
  }
}

TEST_F(VaultTest, DeleteLeavesMarkedSnapshotAndPendingState) {
  Write(kA, "");
  clock_.Advance(1);
  Write(kA, "");  // no snapshot yet: text unchanged
  // Deleting takes a snapshot without the comparison a write makes: the text is empty and never
  // changed, yet it is kept and marked as deleted.
  Del(kA, 0);
  auto snaps = History();
  ASSERT_EQ(snaps.size(), 1u) << "deleting snapshots even an empty text";
  EXPECT_EQ(snaps[0], (Snapshot{kA, "", clock_.now(), true}));

  struct Step {
    int64_t base;
    std::vector<Deletion> pending;
  };
  // A base above zero records a deletion to send, and a base of zero records none and removes an
  // earlier one. The steps run on the same deleted note, so each also shows that the latest base
  // replaces the one before: none, 7, none, 9.
  const Step steps[] = {{0, {}}, {7, {{kA, 7}}}, {0, {}}, {9, {{kA, 9}}}};
  for (const auto& s : steps) {
    Del(kA, s.base);
    auto pending = vault_->Pending("");
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending.value(), s.pending) << "base " << s.base;
    auto other = vault_->Pending(kScope);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other.value().empty());
  }
  EXPECT_EQ(History().size(), 1u) << "deleting a deleted note snapshots nothing more";
  auto read = vault_->Read("", kA);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read.value());
  auto list = vault_->List("");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list.value().empty());
}

// A deleted note keeps its row, which is why the revision goes on counting and the creation time
// survives. Write, delete, delete again and write give revisions 1, 2, 3 and 4.
TEST_F(VaultTest, RevivingADeletedNote) {
  const int64_t created = clock_.now();
  Write(kA, "one");  // rev 1
  clock_.Advance(5);
  Del(kA, 3);  // rev 2
  clock_.Advance(5);
  Del(kA, 0);  // rev 3
  clock_.Advance(5);
  Note back = Write(kA, "two");
  EXPECT_EQ(back.rev, 4);
  EXPECT_EQ(back.created_at, created);
  auto pending = vault_->Pending("");
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending.value().empty()) << "a revived note has no deletion to send";
  auto read = vault_->Read("", kA);
  ASSERT_TRUE(read && read.value());
  EXPECT_EQ(read.value()->content, "two");
}

// A delete of an unknown ID still tells the listener, with empty content, but stores nothing, not
// even a pending deletion for base 7. The write at the end proves it: with a row left behind, its
// revision would be 2 and not 1.
TEST_F(VaultTest, DeletingUnknownNoteCreatesNothingButNotifies) {
  Del(kA, 7);
  EXPECT_EQ(notices_, (std::vector<Notice>{{"", kA, "", true}}));
  auto pending = vault_->Pending("");
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending.value().empty());
  EXPECT_TRUE(History().empty());
  clock_.Advance(1);
  EXPECT_EQ(Write(kA, "x").rev, 1) << "no row was created by the delete";
}

TEST_F(VaultTest, ListOrderScopesAndSummaries) {
  Write(kA, "a text", false, kScope);
  clock_.Advance(1);
  Write(kB, "b text", false, kScope);
  clock_.Advance(1);
  Write(kA, "a again", false, kScope);
  Write(kB, "local", false, "");
  clock_.Advance(1);
  const std::string k_c = NewNoteId();
  Write(k_c, "gone", false, kScope);
  Del(k_c, 0, kScope);

  auto list = vault_->List(kScope);
  ASSERT_TRUE(list);
  const int64_t t = clock_.now();
  // List gives the most recently updated note first and leaves content empty and the creation time
  // 0, since it returns summaries. The clock moved three times by 1 ms: kA was last written after
  // the second move, so t - 1, and kB after the first, so t - 2. The deleted note and the one in
  // the local scope are absent.
  EXPECT_EQ(list.value(), (std::vector<Note>{{kA, "title", "", 2, 0, t - 1, std::nullopt},
                                             {kB, "title", "", 1, 0, t - 2, std::nullopt}}));
  auto empty = vault_->List("nobody");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty.value().empty());
}

TEST_F(VaultTest, HistoryWindowAndPruning) {
  // The clock stands still during these writes, so both snapshots carry the time t0 and only the
  // order of insertion can rank them.
  const int64_t t0 = clock_.now();
  Write(kA, "v1", false, kScope);
  Write(kA, "v2", true, kScope);  // snapshot of v1 at t0
  Write(kA, "v3", true, kScope);  // snapshot of v2 at t0, inserted later
  auto snaps = History(kScope);
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(snaps[0].content, "v2") << "equal times: later inserted first";
  EXPECT_EQ(snaps[1].content, "v1");

  clock_.Set(t0 + Vault::kHistoryRetention);
  EXPECT_EQ(History(kScope).size(), 2u) << "exactly 30 days old is still shown";
  clock_.Set(t0 + Vault::kHistoryRetention + 1);
  EXPECT_TRUE(History(kScope).empty()) << "30 days and 1 ms old is not";

  // A change that takes no checkpoint does not prune.
  Write(kB, "new note", false, "");
  // History hides expired snapshots whether or not they are still stored, so pruning can only be
  // seen by counting the table's rows. The lambda gives the connection back when it returns,
  // before the next vault call needs it.
  auto count_rows = [&] {
    auto conn = db_->Lock();
    auto q = conn.Prepare("SELECT count(*) FROM history");
    EXPECT_TRUE(q && q.value().Step().value());
    return q.value().Int64(0);
  };
  // Both snapshots are past the limit but still stored, because the first write of a new note has
  // no old text to keep.
  EXPECT_EQ(count_rows(), 2);
  // A checkpoint in any scope prunes every scope's expired snapshots.
  Write(kB, "changed", true, "");
  // The two expired rows of kScope are gone, and the one left is the snapshot of "new note" just
  // taken in the local scope: 2 - 2 + 1 = 1.
  EXPECT_EQ(count_rows(), 1);
  EXPECT_EQ(History("").size(), 1u);
}

TEST_F(VaultTest, AWriteBlockedByAnotherProcessFailsAsBusy) {
  // Another process's writer holds the file; this connection gives up at once
  // instead of after the busy timeout.
  auto other = Database::Open(dir_.File("notes.sqlite"));
  ASSERT_TRUE(other) << other.message();
  auto other_conn = other.value()->Lock();
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything. other_conn stays
  // open to the end of the test, so the lock is held while the vault tries to write.
  ASSERT_TRUE(other_conn.Exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(db_->Lock().Exec("PRAGMA busy_timeout=0"));

  auto w = vault_->Write("", kA, "t", "c", false);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.message(), "database is locked");
  // Callers can tell a busy database from other failures by the code, without comparing message
  // texts.
  EXPECT_EQ(w.error().code, ErrorCode::kBusy);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(VaultTest, RefusesNonIdentifiers) {
  // In order: kA in upper case, a string of another form, the empty string, and kA with version
  // digit 4 in place of 7. Write and Delete must both refuse each of them before storing or
  // announcing anything.
  const std::string bad[] = {"018F3A6B-2C4D-7E5F-8A9B-0C1D2E3F4A5B", "note-1700000000000-a", "",
                             "018f3a6b-2c4d-4e5f-8a9b-0c1d2e3f4a5b"};
  for (const auto& id : bad) {
    auto w = vault_->Write("", id, "t", "c", false);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.message(), "expected UUIDv7 note ID");
    EXPECT_EQ(w.error().code, ErrorCode::kInvalidArgument);
    auto d = vault_->Delete("", id, 1);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.message(), "expected UUIDv7 note ID");
    EXPECT_EQ(d.error().code, ErrorCode::kInvalidArgument);
  }
  EXPECT_TRUE(notices_.empty());
  auto list = vault_->List("");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list.value().empty());
}

TEST_F(VaultTest, RefusesNegativeBaseRevisions) {
  Write(kA, "text");
  notices_.clear();
  // Zero is a valid base meaning that no deletion has to be sent, so the refusal starts at -1. The
  // smallest 64-bit value covers the far end of the range.
  for (int64_t base : {int64_t{-1}, INT64_MIN}) {
    auto d = vault_->Delete("", kA, base);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.message(), "base revision must not be negative");
    EXPECT_EQ(d.error().code, ErrorCode::kInvalidArgument);
  }
  EXPECT_TRUE(notices_.empty());
  auto read = vault_->Read("", kA);
  ASSERT_TRUE(read && read.value());
  EXPECT_EQ(read.value()->content, "text");
  auto pending = vault_->Pending("");
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending.value().empty());
}

TEST_F(VaultTest, NotificationsOnlyForNotifyingCalls) {
  Write(kA, "x");
  ASSERT_TRUE(vault_->WriteNoNotify("", kA, "t", "from mirror", true));
  ASSERT_TRUE(vault_->DeleteNoNotify("", kA, 2));
  Del(kB, 0, kScope);
  // Of the four calls, only the first and the last are announced. The two silent ones did take
  // effect, as the pending deletion with base 2 shows below.
  EXPECT_EQ(notices_, (std::vector<Notice>{{"", kA, "x", false}, {kScope, kB, "", true}}));
  auto pending = vault_->Pending("");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending.value(), (std::vector<Deletion>{{kA, 2}}));
}

// A failing statement rolls back the whole change: no checkpoint, no
// pruning, no new revision and no notification survive.
TEST_F(VaultTest, FailedChangeRollsBackEverything) {
  const int64_t t0 = clock_.now();
  Write(kB, "old", false, kScope);
  Write(kB, "older", true, kScope);  // snapshot at t0, expired below
  Write(kA, "kept");
  notices_.clear();
  // Ten milliseconds past the limit, so the forced write below has both an expired snapshot to
  // prune and a new one to take before it fails.
  clock_.Set(t0 + Vault::kHistoryRetention + 10);
  // The trigger fires only for the text 'boom', so other updates still work. RAISE(ABORT) undoes
  // just the failing statement and leaves the transaction open, so undoing the earlier steps is up
  // to the vault's rollback.
  ASSERT_TRUE(
      db_->Lock().Exec("CREATE TRIGGER refuse BEFORE UPDATE ON notes WHEN NEW.content='boom' "
                       "BEGIN SELECT RAISE(ABORT,'refused by trigger'); END;"));

  auto w = vault_->Write("", kA, "t", "boom", true);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.message(), "refused by trigger");
  EXPECT_TRUE(notices_.empty());
  auto read = vault_->Read("", kA);
  ASSERT_TRUE(read && read.value());
  EXPECT_EQ(read.value()->rev, 1);
  EXPECT_EQ(read.value()->content, "kept");
  auto conn = db_->Lock();
  auto q = conn.Prepare("SELECT count(*) FROM history");
  ASSERT_TRUE(q && q.value().Step().value());
  EXPECT_EQ(q.value().Int64(0), 1) << "neither the checkpoint nor the pruning survived";
}

TEST_F(VaultTest, SyncState) {
  auto missing = vault_->ReadSyncState("k");
  ASSERT_TRUE(missing);
  // A key that was never written reads as an empty string and not as an error, so a reader cannot
  // tell it from a key stored with an empty value.
  EXPECT_EQ(missing.value(), "");
  ASSERT_TRUE(vault_->WriteSyncState("k", "v1"));
  ASSERT_TRUE(vault_->WriteSyncState("k", "v2"));
  ASSERT_TRUE(vault_->WriteSyncState("other", ""));
  EXPECT_EQ(vault_->ReadSyncState("k").value(), "v2");
  EXPECT_EQ(vault_->ReadSyncState("other").value(), "");
}

// The notification runs with the connection free: a handler that needs the
// database (as the mirror's does, directly or through a thread holding its
// own lock) must not wait for the write that called it.
TEST_F(VaultTest, NotificationRunsAfterConnectionIsReleased) {
  std::mutex mirror_mu;
  bool saw_note = false, timed_out = false;
  // Outlives the handler: if the read is stuck, the handler must return
  // without waiting for it, or a faulty vault would hang this test.
  std::future<Result<std::optional<Note>>> other;
  // Replaces the fixture's handler, so notices_ stays empty in this test.
  vault_->SetOnChange(
      [&](const std::string& scope, const std::string& id, const std::string&, bool) {
        std::lock_guard hold(mirror_mu);
        // Another thread needs the database while this one holds the mirror lock.
        other = std::async(std::launch::async, [&, scope, id] { return vault_->Read(scope, id); });
        if (other.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
          timed_out = true;
          return;
        }
        auto r = other.get();
        saw_note = r && r.value() && r.value()->content == "text";
      });
  Write(kA, "text");
  EXPECT_FALSE(timed_out) << "notification ran while the connection was held";
  EXPECT_TRUE(saw_note) << "the note must be committed before the notification";
}

TEST_F(VaultTest, ConcurrentWritersKeepEveryRevision) {
  // The fixture's handler appends to a plain vector, which four threads must not do at once.
  vault_->SetOnChange(nullptr);
  constexpr int kThreads = 4, kWrites = 50;
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; i++) {
        // Each text is unique, for example "2007" for thread 2 and write 7, so every write is a
        // real change. Every seventh is forced, which mixes writes that must take a snapshot with
        // ones that may not need to. Failures go into an atomic counter that is checked after the
        // join.
        if (!vault_->Write("", kA, "t", std::to_string(t * 1000 + i), i % 7 == 0)) failures++;
        if (!vault_->List("")) failures++;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  auto read = vault_->Read("", kA);
  ASSERT_TRUE(read && read.value());
  // Four threads with 50 writes each must end at revision 200. If two writers read the same old
  // revision and both stored the next one, the total would fall short.
  EXPECT_EQ(read.value()->rev, kThreads * kWrites);
}

TEST_F(VaultTest, ListReadsOnlyTheCoveringIndex) {
  auto conn = db_->Lock();
  // Joins the detail column (index 3) of each plan row with "; ". A plan of several steps thus
  // gives a longer string than a plan of one.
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
  // The exact match also rules out a sorting step, which SQLite would report as a further row: the
  // index itself must supply the order by update time. The plan shows the IS NULL test as
  // deleted=?.
  EXPECT_EQ(plan("SELECT id,title,rev,updated FROM notes WHERE scope=? AND deleted IS NULL "
                 "ORDER BY updated DESC"),
            "SEARCH notes USING COVERING INDEX listing (scope=? AND deleted=?); ");
  // Reading one note needs its content, so it is found by scope and ID through the index SQLite
  // creates by itself for a key constraint.
  EXPECT_NE(plan("SELECT title,content,rev,created,updated FROM notes WHERE scope=? AND id=? "
                 "AND deleted IS NULL")
                .find("sqlite_autoindex_notes_1"),
            std::string::npos);
}

TEST(VaultFiles, DatabaseFilesAreOwnerOnly) {
  TempDir dir;
  // With mask 022 a file created in the usual way would be readable by others, so a mode of 0600
  // has to come from OpenDb and not from the environment. The mask belongs to the whole process,
  // so the guard restores it even when an ASSERT leaves the test early.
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
    auto db = OpenDb(dir.File("notes.sqlite"));
    ASSERT_TRUE(db) << db.message();
    Vault vault(db.value());
    ASSERT_TRUE(vault.Write("", kA, "t", "c", false));
    // Checked while the database is open, since SQLite normally removes the -wal and -shm files
    // when the last connection closes.
    for (const char* f : {"notes.sqlite", "notes.sqlite-wal", "notes.sqlite-shm"})
      EXPECT_EQ(mode(dir.File(f)), 0600u) << f;
  }
  // Files left readable by an earlier version (here still open by another
  // connection, so its -wal and -shm exist) are narrowed on opening.
  const std::string older = dir.File("older.sqlite");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(older.c_str(), &raw), SQLITE_OK);
  // WAL mode followed by a write makes SQLite create the -wal and -shm files, which the loop below
  // needs in order to widen their modes.
  ASSERT_EQ(
      sqlite3_exec(raw, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    ASSERT_EQ(chmod((older + suffix).c_str(), 0644), 0) << suffix;
  }
  {
    auto db = OpenDb(older);
    ASSERT_TRUE(db) << db.message();
    for (const char* suffix : {"", "-wal", "-shm"})
      EXPECT_EQ(mode(older + suffix), 0600u) << suffix;
  }
  sqlite3_close(raw);
}

TEST_F(VaultTest, BatchesApplyAllOrNothingWithoutNotifying) {
  Write(kA, "old a");
  std::vector<Vault::BatchChange> batch{
      {.id = kA, .title = "A", .content = "new a"},
      {.id = kB, .title = "B", .content = "b"},
      {.id = kA, .title = "", .content = "", .deleted = true, .base_rev = 2},
      {.id = "not an id", .title = "x", .content = "x"},
  };
  // The bad ID comes last, after three changes that are valid on their own, so the reads below
  // show that none of them was kept.
  EXPECT_EQ(vault_->ApplyNoNotify("", batch).message(), "expected UUIDv7 note ID");
  EXPECT_EQ(vault_->Read("", kA).value()->content, "old a");
  EXPECT_FALSE(vault_->Read("", kB).value());

  batch.pop_back();
  notices_.clear();
  ASSERT_TRUE(vault_->ApplyNoNotify("", batch));
  EXPECT_TRUE(notices_.empty());
  EXPECT_FALSE(vault_->Read("", kA).value());
  EXPECT_EQ(vault_->Read("", kB).value()->content, "b");
  // Every change is forced: both texts of kA are in history.
  auto h = History();
  ASSERT_EQ(h.size(), 2u);
  // Both snapshots have the same time, so the later inserted one comes first: the delete kept "new
  // a" and marked it, the write before it kept "old a". kB was new and left none.
  EXPECT_EQ(h[0].content, "new a");
  EXPECT_TRUE(h[0].deleted);
  EXPECT_EQ(h[1].content, "old a");
  auto pending = vault_->Pending("").value();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].delete_base_rev, 2);
}

// The same start in two vaults: a live note, a deleted one, and none of kC.
TEST_F(VaultTest, WriteManyStoresWhatSingleForcedWritesStore) {
  constexpr const char* kC = "018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5d";
  auto other_db = OpenDb(dir_.File("single.sqlite"));
  ASSERT_TRUE(other_db) << other_db.message();
  // Both vaults share one clock, so timestamps can be compared for equality along with everything
  // else.
  Vault single(other_db.value(), clock_.clock());
  for (Vault* v : {vault_.get(), &single}) {
    ASSERT_TRUE(v->Write(kScope, kA, "Old", "old a", false));
    ASSERT_TRUE(v->Write(kScope, kB, "B", "b", false));
    ASSERT_TRUE(v->Delete(kScope, kB, 1));
  }
  clock_.Advance(5);
  const std::vector<NoteWrite> writes{
      {kA, "A", "new a"}, {kB, "Revived", "revived b"}, {kC, "C", "c"}};
  notices_.clear();
  // With false as the last argument, live notes are overwritten too. The writes to the other vault
  // are forced, so equal histories show that the batch takes snapshots as forced writes do.
  auto batched = vault_->WriteMany(kScope, writes, false);
  ASSERT_TRUE(batched) << batched.message();
  std::vector<std::optional<Note>> one_by_one;
  for (const auto& w : writes)
    one_by_one.push_back(single.Write(kScope, w.id, w.title, w.content, true).value());
  EXPECT_EQ(batched.value(), one_by_one);
  EXPECT_EQ(vault_->List(kScope).value(), single.List(kScope).value());
  EXPECT_EQ(History(kScope), single.History(kScope).value());
  EXPECT_EQ(vault_->Pending(kScope).value(), single.Pending(kScope).value());
  EXPECT_EQ(notices_, (std::vector<Notice>{{kScope, kA, "new a", false},
                                           {kScope, kB, "revived b", false},
                                           {kScope, kC, "c", false}}));
}

TEST_F(VaultTest, WriteManyKeepsLiveNotesWhenAskedAndIsAllOrNothing) {
  constexpr const char* kC = "018f3a6b-2c4d-7e5f-8a9b-0c1d2e3f4a5d";
  Write(kA, "local a", false, kScope);
  Write(kB, "b", false, kScope);
  Del(kB, 0, kScope);
  EXPECT_EQ(vault_->WriteMany(kScope, {{kC, "C", "c"}, {"NOT-AN-ID", "x", "x"}}, true).message(),
            "expected UUIDv7 note ID");
  EXPECT_FALSE(vault_->Read(kScope, kC).value());

  notices_.clear();
  // The result has one entry per input, in the same order, and a note left alone gives an empty
  // entry. Only the two stored notes are announced. kB reaches revision 3 by its write, its delete
  // and this revival.
  auto stored = vault_->WriteMany(
      kScope, {{kA, "A", "pulled a"}, {kB, "B", "pulled b"}, {kC, "C", "c"}}, true);
  ASSERT_TRUE(stored) << stored.message();
  ASSERT_EQ(stored.value().size(), 3u);
  EXPECT_FALSE(stored.value()[0]) << "a live note is left alone";
  EXPECT_EQ(stored.value()[1]->rev, 3) << "a deleted note is revived";
  EXPECT_EQ(stored.value()[2]->rev, 1);
  EXPECT_EQ(vault_->Read(kScope, kA).value()->content, "local a");
  EXPECT_EQ(notices_.size(), 2u);
  EXPECT_EQ(nlohmann::json(stored.value())[0], nullptr);
  EXPECT_EQ(nlohmann::json::parse(R"({"id":"x","title":"t","content":"c"})").get<NoteWrite>(),
            (NoteWrite{"x", "t", "c"}));
}

TEST_F(VaultTest, WriteSyncStatesWritesAllOrNothing) {
  ASSERT_TRUE(vault_->WriteSyncState("k1", "old"));
  // Keys and values are matched by position, so two keys with one value are refused.
  EXPECT_EQ(vault_->WriteSyncStates({"k1", "k2"}, {"new"}).message(),
            "keys and values differ in number");
  ASSERT_TRUE(vault_->WriteSyncStates({"k1", "k2"}, {"new", "two"}));
  EXPECT_EQ(vault_->ReadSyncState("k1").value(), "new");
  EXPECT_EQ(vault_->ReadSyncState("k2").value(), "two");
}

TEST(VaultJSON, RecordsUseThePageKeys) {
  Note n{kA, "T", "C", 3, 10, 20, std::nullopt};
  nlohmann::json j = n;
  // nlohmann::json keeps object keys sorted, so the dumped text has a fixed order and can be
  // compared whole. A live note still carries deletedAt, as null, and the round trips cover both
  // the empty and the set time.
  EXPECT_EQ(j.dump(), R"({"content":"C","createdAt":10,"deletedAt":null,"id":")" + std::string(kA) +
                          R"(","rev":3,"title":"T","updatedAt":20})");
  EXPECT_EQ(j.get<Note>(), n);
  n.deleted_at = 30;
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
