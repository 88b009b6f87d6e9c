// The mirror through a real temporary folder and a real vault.

#include "mirror/mirror.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "mirror/mirror_fixture.h"

namespace zq {
namespace {

namespace fs = std::filesystem;
using testing::ListFiles;
using testing::ReadText;
using testing::SetModTime;
using testing::TempDir;
using testing::WriteText;

class MirrorTest : public testing::MirrorFixture {
 protected:
  // A mirrored folder holding alpha.md and beta.md.
  void Mirrored() {
    // Both notes exist before Set, so opening the folder only writes files out; nothing is
    // imported or emitted.
    alpha_ = NewNote("# Alpha\nfirst");
    beta_ = NewNote("Beta");
    ASSERT_TRUE(mirror_->Set(scope_, dir_.path()).ok());
    ASSERT_EQ(ReadText(dir_.File("alpha.md")), "# Alpha\nfirst");
  }
  std::string alpha_, beta_;
};

TEST_F(MirrorTest, OpeningJoinsFilesAndNotesBothWays) {
  std::string alpha = NewNote("# Alpha\nfrom the app");
  WriteText(dir_.File("x.md"), "# Ex\nfrom a file");
  WriteText(dir_.File("sub/Y.MD"), "why");
  // The detour through sub and the doubled slash must be cleaned away: Get returns the plain
  // folder path below.
  ASSERT_TRUE(mirror_->Set(scope_, dir_.path() + "/sub/..//").ok());

  EXPECT_EQ(ReadText(dir_.File("alpha.md")), "# Alpha\nfrom the app");
  EXPECT_EQ(LiveNotes(), 3u);
  IndexMap index = Index();
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index["alpha.md"], alpha);
  auto ex = Read(index["x.md"]);
  ASSERT_TRUE(ex);
  EXPECT_EQ(ex->title, "Ex");
  EXPECT_EQ(ex->content, "# Ex\nfrom a file");
  // The extension matches in capitals too, and the index keeps the file's own spelling.
  EXPECT_EQ(Read(index["sub/Y.MD"])->content, "why");
  ASSERT_EQ(Emitted().size(), 1u);
  // Only the two imported notes are announced, in one emission; the note that was merely written
  // out is not among them.
  EXPECT_EQ(Emitted()[0].size(), 2u);
  EXPECT_EQ(mirror_->Get(scope_).value(), dir_.path());
  EXPECT_TRUE(Scan().empty());
}

TEST_F(MirrorTest, AnExternalEditReachesTheNoteWithItsHistory) {
  Mirrored();
  // The content must be kept byte for byte, spaces included, while the title drops the heading
  // marks and the surrounding blanks.
  WriteText(dir_.File("alpha.md"), "  ## Alpha, edited  \nelsewhere");
  EXPECT_EQ(Scan(), std::vector<std::string>{alpha_});
  auto note = Read(alpha_);
  EXPECT_EQ(note->content, "  ## Alpha, edited  \nelsewhere");
  EXPECT_EQ(note->title, "Alpha, edited");
  EXPECT_EQ(HistoryOf(alpha_), std::vector<std::string>{"# Alpha\nfirst"});
  EXPECT_TRUE(Scan().empty());
  // Touched without a change: not imported.
  SetModTime(dir_.File("alpha.md"), 1'900'000'000'000);
  EXPECT_TRUE(Scan().empty());
}

// The file is read right after Write, with no scan between, so the change hook must have finished
// the mirroring by then. The later scan must recognize the mirror's own output and report nothing.
TEST_F(MirrorTest, AnAppSaveReachesTheFileBeforeItReturnsAndIsNotImportedBack) {
  Mirrored();
  ASSERT_TRUE(vault().Write(scope_, alpha_, "Alpha", "# Alpha\nsecond", false).ok());
  EXPECT_EQ(ReadText(dir_.File("alpha.md")), "# Alpha\nsecond");
  std::string gamma = NewNote("Gamma ray");
  EXPECT_EQ(ReadText(dir_.File("gamma-ray.md")), "Gamma ray");
  EXPECT_EQ(Index()["gamma-ray.md"], gamma);
  EXPECT_TRUE(Scan().empty());
  EXPECT_TRUE(Emitted().empty());
}

TEST_F(MirrorTest, ADeletedFileSoftDeletesTheNoteAndADeletedNoteItsFile) {
  Mirrored();
  // Taken before the deletion, because the pending delete has to name the revision it was based
  // on.
  int64_t rev = Read(alpha_)->rev;
  fs::remove(dir_.File("alpha.md"));
  EXPECT_EQ(Scan(), std::vector<std::string>{alpha_});
  EXPECT_FALSE(Read(alpha_));
  auto pending = vault().Pending(scope_).value();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].delete_base_rev, rev);
  // Deleting through the folder still leaves the last text in the history.
  EXPECT_EQ(HistoryOf(alpha_), std::vector<std::string>{"# Alpha\nfirst"});

  ASSERT_TRUE(vault().Delete(scope_, beta_, 0).ok());
  EXPECT_FALSE(fs::exists(dir_.File("beta.md")));
  EXPECT_TRUE(Index().empty());
  // A note deleted in the app whose file the user already removed: quiet.
  std::string gamma = NewNote("Gamma");
  fs::remove(dir_.File("gamma.md"));
  ASSERT_TRUE(vault().Delete(scope_, gamma, 0).ok());
  EXPECT_TRUE(Index().empty());
  // A file that is already missing when its note is deleted counts as done, not as an error to
  // log.
  EXPECT_TRUE(Logs().empty());
}

TEST_F(MirrorTest, MovesKeepTheNoteAndIdenticalTwinsDoNot) {
  Mirrored();
  fs::create_directories(dir_.File("sub"));
  fs::rename(dir_.File("alpha.md"), dir_.File("sub/Renamed.md"));
  // The note itself is unchanged by a move, so the scan reports nothing and only the index gets
  // the new path.
  EXPECT_TRUE(Scan().empty());
  EXPECT_EQ(Index()["sub/Renamed.md"], alpha_);
  ASSERT_TRUE(vault().Write(scope_, alpha_, "Alpha", "moved along", false).ok());
  EXPECT_EQ(ReadText(dir_.File("sub/Renamed.md")), "moved along");

  // A move the scan has not seen yet is followed before the app writes.
  fs::rename(dir_.File("beta.md"), dir_.File("sub/beta.md"));
  ASSERT_TRUE(vault().Write(scope_, beta_, "Beta", "Beta 2", false).ok());
  EXPECT_EQ(ReadText(dir_.File("sub/beta.md")), "Beta 2");
  EXPECT_FALSE(fs::exists(dir_.File("beta.md")));

  // Both notes want the name same.md, so the second file becomes same (2).md. With equal text,
  // nothing tells which moved file belongs to which note.
  std::string one = NewNote("same"), two = NewNote("same");
  fs::rename(dir_.File("same.md"), dir_.File("sub/same.md"));
  fs::rename(dir_.File("same (2).md"), dir_.File("sub/same (2).md"));
  auto changed = Scan();
  // Two notes deleted and two created, instead of a guess at the pairing.
  EXPECT_EQ(changed.size(), 4u);
  EXPECT_FALSE(Read(one));
  EXPECT_FALSE(Read(two));
  EXPECT_EQ(Read(Index()["sub/same.md"])->content, "same");
}

TEST_F(MirrorTest, HiddenFilesModulesAndLinksAreNeverFollowed) {
  Mirrored();
  TempDir outside;
  WriteText(outside.File("secret.md"), "secret");
  WriteText(dir_.File(".hidden/a.md"), "hidden");
  WriteText(dir_.File("node_modules/pkg/readme.md"), "module");
  WriteText(dir_.File("notes.txt"), "not markdown");
  // One link to a file and one to a folder, both leading outside; neither may bring secret.md in
  // as a note.
  ASSERT_EQ(symlink(outside.File("secret.md").c_str(), dir_.File("link.md").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), dir_.File("outdir").c_str()), 0);
  EXPECT_TRUE(Scan().empty());
  EXPECT_EQ(LiveNotes(), 2u);

  // A note that would be named after the link is not written through it.
  std::string link_note = NewNote("Link");
  EXPECT_EQ(ReadText(outside.File("secret.md")), "secret");
  EXPECT_TRUE(Logged("mirror write: invalid mirror path"));
  EXPECT_EQ(ListFiles(outside.path(), true), std::vector<std::string>{"secret.md"});
  EXPECT_EQ(Read(link_note)->content, "Link");
}

TEST_F(MirrorTest, AFileReplacedByALinkIsNeitherFollowedNorWrittenThrough) {
  Mirrored();
  TempDir outside;
  WriteText(outside.File("theirs.md"), "outside text");
  fs::remove(dir_.File("alpha.md"));
  ASSERT_EQ(symlink(outside.File("theirs.md").c_str(), dir_.File("alpha.md").c_str()), 0);

  // Write still succeeds when the mirror cannot follow: the vault holds the new text and the
  // refusal shows only in the log.
  ASSERT_TRUE(vault().Write(scope_, alpha_, "Alpha", "app text", false).ok());
  EXPECT_EQ(ReadText(outside.File("theirs.md")), "outside text");
  EXPECT_TRUE(Logged("mirror write: invalid mirror path"));

  // To the scan the file is gone: the note is soft-deleted, its text kept.
  EXPECT_EQ(Scan(), std::vector<std::string>{alpha_});
  // The text kept is the one saved while the link was in place, not the older one that last
  // reached the file.
  EXPECT_EQ(HistoryOf(alpha_).front(), "app text");
  EXPECT_EQ(ReadText(outside.File("theirs.md")), "outside text");
}

TEST_F(MirrorTest, TextThatIsNotUtf8IsLeftAloneAndSaidOnce) {
  Mirrored();
  // A lone 0xE9 byte is not valid UTF-8. The bytes 0xC3 0xA9 written further down spell the same
  // letter correctly, and the file is then imported.
  WriteText(dir_.File("latin1.md"), "caf\xE9");
  EXPECT_TRUE(Scan().empty());
  EXPECT_TRUE(Scan().empty());
  int said = 0;
  // The comparison is added as 0 or 1, so said counts the matching lines; two scans must leave
  // one.
  for (const auto& line : Logs())
    said += line == "mirror scan: latin1.md: not UTF-8 text, left alone";
  EXPECT_EQ(said, 1);
  EXPECT_EQ(LiveNotes(), 2u);
  WriteText(dir_.File("latin1.md"), "caf\xC3\xA9");
  EXPECT_EQ(Scan().size(), 1u);
  EXPECT_EQ(LiveNotes(), 3u);
}

TEST_F(MirrorTest, ACopiedFileBecomesANewNote) {
  Mirrored();
  // The text equals alpha.md, but alpha.md is still there, so this is a copy and not a move: the
  // original keeps its note and the copy gets another.
  fs::copy_file(dir_.File("alpha.md"), dir_.File("alpha copy.md"));
  auto changed = Scan();
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_NE(changed[0], alpha_);
  IndexMap index = Index();
  EXPECT_EQ(index["alpha.md"], alpha_);
  EXPECT_EQ(index["alpha copy.md"], changed[0]);
}

// Without the index folder, the mirror cannot tell deleted files from a damaged folder, so it must
// stop both directions and leave the notes alive.
TEST_F(MirrorTest, AVanishedMetadataFolderPausesInsteadOfDeleting) {
  Mirrored();
  fs::remove_all(dir_.File(".zelva"));
  EXPECT_TRUE(Scan().empty());
  EXPECT_TRUE(Scan().empty());
  EXPECT_EQ(LiveNotes(), 2u);
  // Two scans met the same problem, yet it is logged once.
  EXPECT_EQ(Logs(), std::vector<std::string>{"mirror scan: mirror metadata directory unavailable"});
  auto got = mirror_->Get(scope_);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.message(), "mirroring paused: mirror metadata directory unavailable");
  // The vault accepts the save during the pause; only the file stays at its old text.
  ASSERT_TRUE(vault().Write(scope_, alpha_, "Alpha", "while paused", false).ok());
  EXPECT_EQ(ReadText(dir_.File("alpha.md")), "# Alpha\nfirst");
  EXPECT_TRUE(Logged("mirror: mirroring paused: mirror metadata directory unavailable"));
}

TEST_F(MirrorTest, AVanishedFolderPausesAndResumesWhenItIsBack) {
  Mirrored();
  TempDir parking;
  fs::rename(dir_.path(), parking.File("away"));
  EXPECT_TRUE(Scan().empty());
  EXPECT_EQ(LiveNotes(), 2u);
  EXPECT_FALSE(mirror_->Get(scope_).ok());
  // Saved while the folder is away: written once it is back.
  ASSERT_TRUE(vault().Write(scope_, alpha_, "Alpha", "# Alpha\nsaved while away", false).ok());
  // Something else now at the folder's path is not the mirror folder.
  fs::create_directories(dir_.path());
  EXPECT_TRUE(Scan().empty());
  EXPECT_EQ(LiveNotes(), 2u);
  // Removing a directory this way fails unless it is empty, so the line also shows that the mirror
  // wrote nothing into it.
  fs::remove(dir_.path());
  fs::rename(parking.File("away"), dir_.path());
  // This scan resumes the mirror and writes out the save made in the meantime. It reports nothing,
  // as no note changed.
  EXPECT_TRUE(Scan().empty());
  EXPECT_EQ(mirror_->Get(scope_).value(), dir_.path());
  EXPECT_EQ(ReadText(dir_.File("alpha.md")), "# Alpha\nsaved while away");
  WriteText(dir_.File("beta.md"), "Beta is back");
  EXPECT_EQ(Scan(), std::vector<std::string>{beta_});
}

TEST_F(MirrorTest, MostFilesGoneInOneScanPausesUntilTheFolderIsChosenAgain) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(NewNote("Note " + std::to_string(i)));
  ASSERT_TRUE(mirror_->Set(scope_, dir_.path()).ok());
  // Fifteen of twenty files gone is treated as a lost folder, so no note is deleted. The three of
  // twenty removed further down are deleted as usual.
  for (int i = 0; i < 15; ++i) fs::remove(dir_.File("note-" + std::to_string(i) + ".md"));
  EXPECT_TRUE(Scan().empty());
  EXPECT_EQ(LiveNotes(), 20u);
  EXPECT_TRUE(Logged("mirror scan: most files disappeared from the mirror folder (15 of 20)"));
  EXPECT_FALSE(mirror_->Get(scope_).ok());
  // Choosing the folder again writes the notes out again.
  ASSERT_TRUE(mirror_->Set(scope_, dir_.path()).ok());
  EXPECT_EQ(ListFiles(dir_.path()).size(), 20u);
  // A few files gone is an ordinary deletion.
  for (int i = 0; i < 3; ++i) fs::remove(dir_.File("note-" + std::to_string(i) + ".md"));
  EXPECT_EQ(Scan().size(), 3u);
  EXPECT_EQ(LiveNotes(), 17u);
}

TEST_F(MirrorTest, ClearStopsBothWaysAndLeavesTheFolder) {
  Mirrored();
  // After Clear, an edited file must not reach its note, nor a saved note its file, while the
  // index is left on disk.
  ASSERT_TRUE(mirror_->Clear(scope_).ok());
  WriteText(dir_.File("alpha.md"), "edited after stop");
  EXPECT_TRUE(Scan().empty());
  ASSERT_TRUE(vault().Write(scope_, beta_, "Beta", "saved after stop", false).ok());
  EXPECT_EQ(ReadText(dir_.File("beta.md")), "Beta");
  EXPECT_EQ(Read(alpha_)->content, "# Alpha\nfirst");
  EXPECT_TRUE(fs::exists(dir_.File(".zelva/index.json")));
  EXPECT_EQ(mirror_->Get(scope_).value(), "");
}

TEST_F(MirrorTest, SetWantsAFolder) {
  WriteText(dir_.File("file.md"), "x");
  EXPECT_EQ(mirror_->Set(scope_, dir_.File("file.md")).message(),
            "mirror path must be a directory");
  EXPECT_EQ(mirror_->Set(scope_, dir_.File("missing")).message(), "no such file or directory");
  // Neither refused path may be stored, so the scope still has no folder.
  EXPECT_EQ(mirror_->Get(scope_).value(), "");
}

TEST_F(MirrorTest, PickUsesTheFolderDialog) {
  answer_ = std::optional<std::string>();  // cancelled
  EXPECT_EQ(mirror_->Pick(scope_).value(), "");
  answer_ = std::optional<std::string>(dir_.path() + "/");
  EXPECT_EQ(mirror_->Pick(scope_).value(), dir_.path());
  answer_ = std::optional<std::string>();
  // Cancelling keeps the folder already chosen and returns it, where the first cancelled call had
  // nothing to return.
  EXPECT_EQ(mirror_->Pick(scope_).value(), dir_.path());
  answer_ = Error{"dialogs open only from bound method calls"};
  EXPECT_EQ(mirror_->Pick(scope_).message(), "dialogs open only from bound method calls");
  // Each entry is the title, " @" and the starting folder: none on the first call, the current
  // mirror folder on the third.
  EXPECT_EQ(dialogs_[0], "Choose Mirror Folder @");
  EXPECT_EQ(dialogs_[2], "Choose Mirror Folder @" + dir_.path());
}

TEST_F(MirrorTest, ChangesWhileClosedAreSettledAtTheNextOpening) {
  Mirrored();
  std::string gamma = NewNote("Gamma");
  // The edits below are made before the new instance is asked for the folder, so Get has to settle
  // them without having seen them happen.
  Restart();
  int64_t beta_updated = Read(beta_)->updated_at;
  WriteText(dir_.File("alpha.md"), "newer in the file");
  // The file's time is 5,000 above the note's, so the file wins and the note is updated. Beta is
  // set 5,000 below, so its note wins and the file is rewritten.
  SetModTime(dir_.File("alpha.md"), Read(alpha_)->updated_at + 5'000);
  WriteText(dir_.File("beta.md"), "older in the file");
  SetModTime(dir_.File("beta.md"), beta_updated - 5'000);
  fs::remove(dir_.File("gamma.md"));

  EXPECT_EQ(mirror_->Get(scope_).value(), dir_.path());
  EXPECT_EQ(Read(alpha_)->content, "newer in the file");
  EXPECT_EQ(ReadText(dir_.File("beta.md")), "Beta");
  // Writing the note out again must not count as an edit of the note.
  EXPECT_EQ(Read(beta_)->updated_at, beta_updated);
  // A file that vanished between runs is restored, unlike one that vanishes between two scans of
  // an open folder.
  EXPECT_EQ(ReadText(dir_.File("gamma.md")), "Gamma");
  EXPECT_EQ(Emitted().back(), std::vector<std::string>{alpha_});
}

TEST_F(MirrorTest, LegacyFileNamesJoinTheirNotes) {
  // The identifier is derived from the scope and the old path, so a file found at that path can be
  // matched to this note instead of being imported as a second one.
  std::string id = MigrateNoteId(scope_, "old/Legacy.md").value();
  ASSERT_TRUE(vault().Write(scope_, id, "Legacy", "legacy text", false).ok());
  WriteText(dir_.File("old/Legacy.md"), "legacy text");
  ASSERT_TRUE(mirror_->Set(scope_, dir_.path()).ok());
  EXPECT_EQ(LiveNotes(), 1u);
  EXPECT_EQ(Index(), (IndexMap{{"old/Legacy.md", id}}));
}

TEST_F(MirrorTest, AFolderThatCannotHoldMetadataRunsNoWatch) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  // Without write permission the metadata folder cannot be created, and the later Get must repeat
  // the error instead of reporting an empty path.
  chmod(dir_.path().c_str(), 0555);
  auto set = mirror_->Set(scope_, dir_.path());
  EXPECT_EQ(set.message(), "permission denied");
  EXPECT_EQ(mirror_->Get(scope_).message(), "permission denied");
}

TEST_F(MirrorTest, AnIdleFolderIsNotWalkedUntilSomethingHappensInIt) {
  // Set before the folder is opened, so the feed is in place from the first scan on.
  fs_.feed = true;
  Mirrored();
  // Counts the log entries that are exactly "list " with nothing after the space, which this test
  // takes as walks of the mirror folder.
  auto walks = [&] {
    std::lock_guard guard(fs_.log_mu);
    return std::count_if(fs_.log.begin(), fs_.log.end(),
                         [](const std::string& op) { return op == "list "; });
  };
  EXPECT_TRUE(Scan().empty());  // the first scan walks and starts observing
  auto walked = walks();
  EXPECT_TRUE(Scan().empty());
  EXPECT_TRUE(Scan().empty());
  // Two scans of an untouched folder must add no walk at all.
  EXPECT_EQ(walks(), walked);

  WriteText(dir_.File("sub/new.md"), "New in a new folder");
  EXPECT_EQ(Scan().size(), 1u);
  EXPECT_TRUE(Scan().empty());  // observes the new folder too
  walked = walks();
  WriteText(dir_.File("sub/new.md"), "Edited in the new folder");
  EXPECT_EQ(Scan().size(), 1u);
  EXPECT_GT(walks(), walked);
  // Skipping walks must not hide the loss of the metadata folder: the next scan still has to pause
  // the mirror.
  fs::remove_all(dir_.File(".zelva"));
  EXPECT_TRUE(Scan().empty());
  EXPECT_FALSE(mirror_->Get(scope_).ok());
}

TEST_F(MirrorTest, ItsOwnLoopFindsEditsWithinThePeriod) {
  // The mirror from SetUp scans once an hour, so it is closed and replaced by one with a period of
  // 50 ms.
  mirror_->Close();
  mirror_ = Make(std::chrono::milliseconds(50));
  Mirrored();
  WriteText(dir_.File("beta.md"), "Beta from outside");
  // Waits at most 200 times 10 ms, about two seconds or forty periods, and stops at the first
  // emission. Scan() is not called, so the edit can only arrive through the mirror's own loop.
  for (int i = 0; i < 200 && Emitted().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(Emitted().empty());
  EXPECT_EQ(Emitted()[0], std::vector<std::string>{beta_});
  EXPECT_EQ(Read(beta_)->content, "Beta from outside");
}

}  // namespace
}  // namespace zq
