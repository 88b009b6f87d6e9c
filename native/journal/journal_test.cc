/*
 * Checks the journal against a simulated disk that can fail chosen steps, and once against a real
 * file. FaultyFile keeps its state in a Disk owned by the test, so the bytes outlive the journal
 * that wrote them. AfterCrash drops the unsynced bytes and opens a second journal on the same
 * Disk, which also rewrites it. Comparing that journal's entries with the live one's shows whether
 * the table in memory and the file agree.
 */
#include "journal/journal.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace zq {
namespace {

// A journal file in memory whose steps can be made to fail. `disk` is what
// survives a crash: appended bytes count only once synced.
struct Disk {
  std::string synced;
  std::string unsynced;
  int fail_appends = 0;  // the next n appends write half their bytes, then fail
  int fail_syncs = 0;
  int fail_replaces = 0;
};

// Holds the Disk by reference, so the Disk must be declared before the journal that owns this
// file.
class FaultyFile : public JournalFile {
 public:
  explicit FaultyFile(Disk& disk) : disk_(disk) {}
  Result<std::string> ReadAll() override { return disk_.synced + disk_.unsynced; }
  Status Append(std::string_view bytes) override {
    if (disk_.fail_appends > 0) {
      --disk_.fail_appends;
      // Leaves a torn record without its line break, as a full disk can.
      disk_.unsynced += bytes.substr(0, bytes.size() / 2);
      return Error{"no space left on device"};
    }
    disk_.unsynced += bytes;
    return {};
  }
  Status Sync() override {
    if (disk_.fail_syncs > 0) {
      --disk_.fail_syncs;
      return Error{"input/output error"};
    }
    disk_.synced += disk_.unsynced;
    disk_.unsynced.clear();
    return {};
  }
  Status Replace(std::string_view bytes) override {
    if (disk_.fail_replaces > 0) {
      --disk_.fail_replaces;
      return Error{"no space left on device"};
    }
    // Goes straight to synced, because Replace promises durable content on return.
    disk_.synced = std::string(bytes);
    disk_.unsynced.clear();
    return {};
  }

 private:
  Disk& disk_;
};

std::unique_ptr<Journal> OpenOn(Disk& disk) {
  // The clock stands still, so entries share one saved_at and their order in Pending is
  // unspecified; tests with two entries compare by id or count.
  auto journal = std::make_unique<Journal>(std::make_unique<FaultyFile>(disk), [] { return 1000; });
  EXPECT_TRUE(journal->Open().ok());
  return journal;
}

// What the next start sees after the process died now: only synced bytes.
std::vector<JournalEntry> AfterCrash(Disk& disk) {
  disk.unsynced.clear();
  auto next = OpenOn(disk);
  auto pending = next->Pending("");
  EXPECT_TRUE(pending.ok());
  return pending.value();
}

constexpr char kNote[] = "01890a5d-ac96-774b-bcce-b302099a8057";
constexpr char kOther[] = "01890a5d-ac96-774b-bcce-b302099a8058";

TEST(JournalTest, AppendedTextIsOnDiskWhenAppendReturns) {
  Disk disk;
  auto journal = OpenOn(disk);
  ASSERT_TRUE(journal->Append("", kNote, "hel", 3, 1).ok());
  // The line break and quotes would split or spoil a record if they were stored unescaped.
  ASSERT_TRUE(journal->Append("", kNote, "hello\nworld \"q\"", 3, 2).ok());
  auto pending = AfterCrash(disk);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].id, kNote);
  EXPECT_EQ(pending[0].content, "hello\nworld \"q\"");
  EXPECT_EQ(pending[0].base_rev, 3);
  EXPECT_EQ(pending[0].seq, 2);
}

TEST(JournalTest, OlderSequenceNeverReplacesNewerText) {
  Disk disk;
  auto journal = OpenOn(disk);
  ASSERT_TRUE(journal->Append("", kNote, "newer", 1, 5).ok());
  // Ignored but still ok: 4 is below the held 5, and a late keystroke is no failure.
  ASSERT_TRUE(journal->Append("", kNote, "older", 1, 4).ok());
  EXPECT_EQ(AfterCrash(disk)[0].content, "newer");
}

TEST(JournalTest, ClearForgetsSavedTextButKeepsNewerAndOtherNotes) {
  Disk disk;
  auto journal = OpenOn(disk);
  ASSERT_TRUE(journal->Append("", kNote, "typed", 1, 7).ok());
  ASSERT_TRUE(journal->Append("", kOther, "other", 1, 8).ok());
  ASSERT_TRUE(journal->Append(":acct", kNote, "elsewhere", 1, 9).ok());
  // A save that wrote an older text must not drop the newer keystrokes.
  ASSERT_TRUE(journal->Clear("", kNote, 6).ok());
  // Both notes of the empty scope remain: 6 is below the held 7, and the entry under :acct is not
  // counted.
  EXPECT_EQ(journal->Pending("").value().size(), 2u);
  ASSERT_TRUE(journal->Clear("", kNote, 7).ok());
  auto pending = AfterCrash(disk);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].id, kOther);
  auto other_scope = OpenOn(disk)->Pending(":acct").value();
  ASSERT_EQ(other_scope.size(), 1u);
  EXPECT_EQ(other_scope[0].content, "elsewhere");
}

TEST(JournalTest, TornRecordAtTheEndIsIgnoredAndNotFollowedByNewOnes) {
  Disk disk;
  {
    auto journal = OpenOn(disk);
    ASSERT_TRUE(journal->Append("", kNote, "kept", 1, 1).ok());
  }
  disk.synced += R"({"s":"","i":")";  // the process died inside a write
  auto journal = OpenOn(disk);
  EXPECT_EQ(disk.synced.find("{\"s\":\"\",\"i\":\"\n"), std::string::npos);
  // Had Open left the fragment in place, this record would join it on one line and fail to decode,
  // and the count below would be 1.
  ASSERT_TRUE(journal->Append("", kOther, "after", 1, 2).ok());
  auto pending = AfterCrash(disk);
  ASSERT_EQ(pending.size(), 2u);
}

// How many calls of each step fail in one run; name becomes the test's suffix.
struct FaultCase {
  const char* name;
  int fail_appends;
  int fail_syncs;
  int fail_replaces;
};

class JournalFaultTest : public testing::TestWithParam<FaultCase> {};

// Whatever step fails, the failed append is reported, what was journalled
// before survives intact, and the journal recovers once the disk does.
TEST_P(JournalFaultTest, FailedWriteReportsAndLeavesEarlierTextReadable) {
  Disk disk;
  auto journal = OpenOn(disk);
  ASSERT_TRUE(journal->Append("", kNote, "before the disk filled", 1, 1).ok());
  disk.fail_appends = GetParam().fail_appends;
  disk.fail_syncs = GetParam().fail_syncs;
  disk.fail_replaces = GetParam().fail_replaces;
  EXPECT_FALSE(journal->Append("", kNote, "while the disk was full", 1, 2).ok());
  EXPECT_EQ(journal->Pending("").value()[0].content, "before the disk filled");
  {
    // A copy keeps the crash from touching the live journal's disk. It also copies the remaining
    // fail_replaces, so in the last case Open's rewrite fails and the text must still be reported.
    Disk crashed = disk;
    auto pending = AfterCrash(crashed);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].content, "before the disk filled");
  }
  // Still full: the next append must rewrite the file, and that fails too.
  if (disk.fail_replaces > 0) EXPECT_FALSE(journal->Append("", kNote, "still full", 1, 3).ok());
  // Rewrites the file whole from the table, which drops any torn or unsynced record; the append
  // after it takes the normal path again.
  ASSERT_TRUE(journal->Append("", kNote, "space again", 1, 4).ok());
  ASSERT_TRUE(journal->Append("", kOther, "and more", 1, 5).ok());
  auto pending = AfterCrash(disk);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(journal->Pending("").value().size(), 2u);
  for (const auto& e : pending) EXPECT_EQ(e.content, e.id == kNote ? "space again" : "and more");
}

// The third case fails the append of seq 2 and the rewrite of seq 3, so seq 4 is the first to
// succeed.
INSTANTIATE_TEST_SUITE_P(Faults, JournalFaultTest,
                         testing::Values(FaultCase{"append", 1, 0, 0}, FaultCase{"sync", 0, 1, 0},
                                         FaultCase{"append_then_rewrite", 1, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JournalTest, FailedClearKeepsReportingTheText) {
  Disk disk;
  auto journal = OpenOn(disk);
  ASSERT_TRUE(journal->Append("", kNote, "typed", 1, 1).ok());
  disk.fail_replaces = 1;
  EXPECT_FALSE(journal->Clear("", kNote, 1).ok());
  EXPECT_EQ(journal->Pending("").value().size(), 1u);
  EXPECT_EQ(AfterCrash(disk).size(), 1u);
  // Works only because the failed Clear put the entry back; without an entry Clear returns ok and
  // writes nothing.
  ASSERT_TRUE(journal->Clear("", kNote, 1).ok());
  EXPECT_TRUE(AfterCrash(disk).empty());
}

TEST(JournalTest, RefusesNegativeNumbers) {
  Disk disk;
  auto journal = OpenOn(disk);
  EXPECT_FALSE(journal->Append("", kNote, "x", -1, 1).ok());
  EXPECT_FALSE(journal->Append("", kNote, "x", 1, -1).ok());
}

TEST(JournalTest, PosixFileSurvivesReopenAndIsOwnerOnly) {
  auto dir = std::filesystem::temp_directory_path() / ("zq-journal-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "journal.log").string();
  {
    Journal journal(OpenPosixJournalFile(path), [] { return 5; });
    ASSERT_TRUE(journal.Open().ok());
    ASSERT_TRUE(journal.Append("", kNote, "on disk", 2, 1).ok());
    ASSERT_TRUE(journal.Append("", kOther, "second", 2, 2).ok());
    ASSERT_TRUE(journal.Clear("", kOther, 2).ok());
    // Clear replaced the file, so this append must reopen it; a descriptor to the old file would
    // lose the text.
    ASSERT_TRUE(journal.Append("", kNote, "on disk!", 2, 3).ok());
  }
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Journal again(OpenPosixJournalFile(path), [] { return 6; });
  ASSERT_TRUE(again.Open().ok());
  auto pending = again.Pending("").value();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].content, "on disk!");
  // The first journal's clock gave 5; reopening keeps it although the new clock gives 6.
  EXPECT_EQ(pending[0].saved_at, 5);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zq
