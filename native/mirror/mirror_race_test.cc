// Calls that race each other: pages asking at once, the vault writing while
// a folder is being reconciled, another program saving while the app does.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "mirror/mirror_fixture.h"

namespace zq {
namespace {

using testing::ListFiles;
using testing::Op;
using testing::ReadText;
using testing::WriteText;

class MirrorRaceTest : public testing::MirrorFixture {};

// Thirty files and ten notes must end as 40 notes, 40 files and 40 index entries, however many
// callers ask at once. A second reconciliation running alongside the first could import files
// twice or emit again.
TEST_F(MirrorRaceTest, ConcurrentGetsReconcileTheFolderOnce) {
  for (int i = 0; i < 30; ++i)
    WriteText(dir_.File("f" + std::to_string(i) + ".md"), "file " + std::to_string(i));
  for (int i = 0; i < 10; ++i) NewNote("Note " + std::to_string(i));
  // Stored directly in the table instead of through Set, so the folder is still unopened when the
  // threads call Get.
  ASSERT_TRUE(MirrorConfig(vault().database()).Store(scope_, dir_.path()).ok());

  std::vector<std::thread> pages;
  std::atomic<int> answered{0};
  for (int i = 0; i < 8; ++i) {
    pages.emplace_back([&] {
      auto got = mirror_->Get(scope_);
      if (got.ok() && got.value() == dir_.path()) ++answered;
    });
  }
  for (auto& t : pages) t.join();
  EXPECT_EQ(answered, 8);
  EXPECT_EQ(LiveNotes(), 40u);
  IndexMap index = Index();
  EXPECT_EQ(index.size(), 40u);
  // A set drops repeats, so an identifier shared by two paths would bring the size below 40.
  std::set<std::string> ids;
  for (const auto& [path, id] : index) ids.insert(id);
  EXPECT_EQ(ids.size(), 40u);
  EXPECT_EQ(ListFiles(dir_.path()).size(), 40u);
  EXPECT_EQ(Emitted().size(), 1u);
}

TEST_F(MirrorRaceTest, AVaultWriteDuringReconciliationIsMirrored) {
  for (int i = 0; i < 5; ++i) WriteText(dir_.File("f" + std::to_string(i) + ".md"), "file");
  std::string late = NewNoteId();
  std::thread writer;
  std::atomic<bool> started{false};
  fs_.hook = [&](Op op, std::string_view rel) -> std::optional<Error> {
    // The exchange lets only the first read start the writer; later reads, on whichever thread,
    // pass straight through. The sleep holds the reconciliation open long enough for the write to
    // arrive in the middle of it.
    if (op == Op::kRead && !started.exchange(true)) {
      // The page saves a note while the folder is being read.
      writer = std::thread(
          [&] { ASSERT_TRUE(vault().Write(scope_, late, "Late", "Late arrival", false).ok()); });
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return std::nullopt;
  };
  ASSERT_TRUE(mirror_->Set(scope_, dir_.path()).ok());
  // Joined after Set instead of inside the hook, so the write may also finish after the
  // reconciliation does.
  writer.join();
  // The hook refers to locals of this test, so it must not outlive them.
  fs_.hook = nullptr;
  EXPECT_EQ(ReadText(dir_.File("late-arrival.md")), "Late arrival");
  EXPECT_EQ(Index()["late-arrival.md"], late);
  // Five files with identical text still become five notes, and the late one makes six.
  EXPECT_EQ(LiveNotes(), 6u);
  EXPECT_TRUE(Scan().empty());
}

// The app's text wins in both the file and the note, while the text it replaced on disk must
// survive as a history entry.
TEST_F(MirrorRaceTest, AnExternalEditDuringAnAppWriteIsKeptInHistory) {
  std::string id = NewNote("# Plan\nv1");
  ASSERT_TRUE(mirror_->Set(scope_, dir_.path()).ok());
  fs_.hook = [&](Op op, std::string_view rel) -> std::optional<Error> {
    if (op == Op::kReplace && rel == "plan.md") {
      // Another program saves the file just before the app's write lands.
      WriteText(dir_.File("plan.md"), "# Plan\nedited in another program");
    }
    return std::nullopt;
  };
  ASSERT_TRUE(vault().Write(scope_, id, "Plan", "# Plan\nv2 from the app", false).ok());
  fs_.hook = nullptr;
  EXPECT_EQ(ReadText(dir_.File("plan.md")), "# Plan\nv2 from the app");
  EXPECT_EQ(Read(id)->content, "# Plan\nv2 from the app");
  auto history = HistoryOf(id);
  EXPECT_NE(std::find(history.begin(), history.end(), "# Plan\nedited in another program"),
            history.end());
  EXPECT_TRUE(Scan().empty());
  // Hidden entries are listed too, which shows that no temporary or extra file stays behind after
  // the replace.
  EXPECT_EQ(ListFiles(dir_.path(), true),
            (std::vector<std::string>{".zelva", ".zelva/index.json", "plan.md"}));
}

// Sixty app writes run against a scanner that never pauses. Had a scan taken one of them for an
// outside edit, Emitted() would not be empty at the end.
TEST_F(MirrorRaceTest, ScansAndAppWritesOfOneFolderTakeTurns) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(NewNote("Note " + std::to_string(i)));
  ASSERT_TRUE(mirror_->Set(scope_, dir_.path()).ok());
  std::atomic<bool> stop{false};
  std::thread scanner([&] {
    while (!stop) Scan();
  });
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20; ++i) {
      // The first line stays the same in every round, so the file keeps its name, such as
      // note-7.md, and only its text changes.
      std::string text = "Note " + std::to_string(i) + "\nround " + std::to_string(round);
      ASSERT_TRUE(vault().Write(scope_, ids[i], "Note", text, false).ok());
    }
  }
  stop = true;
  scanner.join();
  // With the scanner joined, one more scan must find file and vault in agreement.
  EXPECT_TRUE(Scan().empty());
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(ReadText(dir_.File("note-" + std::to_string(i) + ".md")),
              "Note " + std::to_string(i) + "\nround 2");
  }
  EXPECT_EQ(LiveNotes(), 20u);
  EXPECT_TRUE(Emitted().empty());
}

}  // namespace
}  // namespace zq
