/*
 * Runs MirrorWatch against real temporary folders and checks both its answers and what ends up on
 * disk. The tests cover loading and refusing an index, noticing a replaced one, choosing file
 * names, refusing links and keeping the maps inverse. Load takes the lock, opens the folder and
 * reads the index; tests that go on to call the watch directly then take the lock themselves and
 * open the folder again.
 */
#include "mirror/mirror_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mirror/test_util.h"

namespace zq {
namespace {

using testing::ListFiles;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// The ids differ only in their last digit, and the index cases need them to be valid, so that a
// refusal comes from the path or the duplicate.
constexpr const char* kA = "01890a5d-ac96-774b-bcce-b302099a8057";
constexpr const char* kB = "01890a5d-ac96-774b-bcce-b302099a8058";
constexpr const char* kC = "01890a5d-ac96-774b-bcce-b302099a8059";

class MirrorWatchTest : public ::testing::Test {
 protected:
  // Holds the lock only while it runs, so it is called before a test takes mu() itself. The folder
  // stays open afterwards.
  Status Load() {
    MutexLock hold(watch_.mu());
    if (auto st = watch_.OpenFolder(); !st) return st;
    return watch_.LoadIndex();
  }

  // Must stay above watch_, whose initializer reads dir_.path(); members are built in the order of
  // declaration.
  TempDir dir_;
  MirrorWatch watch_{"", dir_.path(), RealFileSystem()};
};

TEST_F(MirrorWatchTest, ANewFolderGetsAnEmptyIndexAtOnce) {
  ASSERT_TRUE(Load().ok());
  EXPECT_EQ(ReadText(dir_.File(".zelva/index.json")), "{}\n");
  struct stat st;
  ASSERT_EQ(stat(dir_.File(".zelva").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(MirrorWatchTest, RefusesIndexesItCannotTrust) {
  // The first three texts fail while being decoded. The others decode, but LoadIndex turns down a
  // mapping: a path that cleaning would alter, a hidden or excluded folder, a missing ".md", an
  // upper-case id or an id used twice.
  struct Case {
    std::string index;
    std::string error;
  } cases[] = {
      {"null", "invalid .zelva/index.json"},
      {"[]", "invalid .zelva/index.json"},
      {"{\"a.md\": 7}", "invalid .zelva/index.json"},
      {std::string("{\"./a.md\": \"") + kA + "\"}",
       "invalid or duplicate mirror mapping in .zelva/index.json"},
      {std::string("{\"a//b.md\": \"") + kA + "\"}",
       "invalid or duplicate mirror mapping in .zelva/index.json"},
      {std::string("{\"sub/../a.md\": \"") + kA + "\"}",
       "invalid or duplicate mirror mapping in .zelva/index.json"},
      {std::string("{\".hidden/a.md\": \"") + kA + "\"}",
       "invalid or duplicate mirror mapping in .zelva/index.json"},
      {std::string("{\"node_modules/a.md\": \"") + kA + "\"}",
       "invalid or duplicate mirror mapping in .zelva/index.json"},
      {std::string("{\"a.txt\": \"") + kA + "\"}",
       "invalid or duplicate mirror mapping in .zelva/index.json"},
      {"{\"a.md\": \"01890A5D-AC96-774B-BCCE-B302099A8057\"}",
       "invalid or duplicate mirror mapping in .zelva/index.json"},
      // Two files claiming one note.
      {std::string("{\"a.md\": \"") + kA + "\", \"b.md\": \"" + kA + "\"}",
       "invalid or duplicate mirror mapping in .zelva/index.json"},
  };
  // One watch serves all the cases, so this also shows that a refused load does not spoil the next
  // one.
  for (const auto& c : cases) {
    WriteText(dir_.File(".zelva/index.json"), c.index);
    auto st = Load();
    ASSERT_FALSE(st.ok()) << c.index;
    EXPECT_EQ(st.message(), c.error) << c.index;
  }
  // Upper case in a path is kept and accepted, and neither the folder nor the note file has to
  // exist yet.
  WriteText(dir_.File(".zelva/index.json"), std::string("{\"Sub/Note.MD\": \"") + kA + "\"}");
  EXPECT_TRUE(Load().ok());
}

TEST_F(MirrorWatchTest, MetadataMustBeRealFolderAndFile) {
  TempDir elsewhere;
  ASSERT_EQ(symlink(elsewhere.path().c_str(), dir_.File(".zelva").c_str()), 0);
  EXPECT_EQ(Load().message(), "mirror metadata must be a local directory");
  // Removes only the link, making room for the real directory of the second half.
  unlink(dir_.File(".zelva").c_str());

  std::filesystem::create_directory(dir_.File(".zelva"));
  // The target holds a valid index, so only its being reached through a link can cause the
  // refusal.
  WriteText(elsewhere.File("index.json"), "{}");
  ASSERT_EQ(symlink(elsewhere.File("index.json").c_str(), dir_.File(".zelva/index.json").c_str()),
            0);
  EXPECT_EQ(Load().message(), "expected a regular .zelva/index.json");
}

TEST_F(MirrorWatchTest, NoticesAnIndexReplacedByAnotherProgram) {
  ASSERT_TRUE(Load().ok());
  MutexLock hold(watch_.mu());
  // A second opening also passes the identity check, since the path still names the same folder.
  ASSERT_TRUE(watch_.OpenFolder().ok());
  EXPECT_TRUE(watch_.CheckIndex().ok());
  // Identical text, saved the way editors save: a new file renamed over it.
  WriteText(dir_.File(".zelva/new.json"), "{}\n");
  // Text and size stay the same, so the change has to be noticed from the file's identity or time.
  std::filesystem::rename(dir_.File(".zelva/new.json"), dir_.File(".zelva/index.json"));
  EXPECT_EQ(watch_.CheckIndex().message(), "mirror index missing or replaced, reopen the mirror");
  std::filesystem::remove_all(dir_.File(".zelva"));
  // The directory is checked before the index file, hence the other message.
  EXPECT_EQ(watch_.CheckIndex().message(), "mirror metadata directory unavailable");
}

TEST_F(MirrorWatchTest, NamesNewFilesFromTheFirstLineAndNeverRenames) {
  std::filesystem::create_directory(dir_.File("plan.md"));  // a folder takes the name
  ASSERT_TRUE(Load().ok());
  MutexLock hold(watch_.mu());
  ASSERT_TRUE(watch_.OpenFolder().ok());
  // The same heading three times: kA gets the plain name, kB "(2)" and kC "(3)".
  for (const char* id : {kA, kB, kC}) {
    ASSERT_TRUE(watch_.Export(id, "## Weekly Review\n").ok());
  }
  ASSERT_TRUE(watch_.Export("01890a5d-ac96-774b-bcce-b302099a805a", "Plan").ok());
  // The space in "weekly-review (2).md" sorts before the dot in "weekly-review.md", so the plain
  // name comes last, here and in the index text below.
  EXPECT_EQ(ListFiles(dir_.path()),
            (std::vector<std::string>{"plan (2).md", "weekly-review (2).md", "weekly-review (3).md",
                                      "weekly-review.md"}));
  // kA is bound already, so its new heading changes the text of the file but not its name.
  ASSERT_TRUE(watch_.Export(kA, "# A new first line").ok());
  EXPECT_EQ(ReadText(dir_.File("weekly-review.md")), "# A new first line");
  EXPECT_EQ(ReadText(dir_.File(".zelva/index.json")),
            std::string("{\n  \"plan (2).md\": \"01890a5d-ac96-774b-bcce-b302099a805a\",\n") +
                "  \"weekly-review (2).md\": \"" + kB + "\",\n" + "  \"weekly-review (3).md\": \"" +
                kC + "\",\n" + "  \"weekly-review.md\": \"" + kA + "\"\n}\n");
}

TEST_F(MirrorWatchTest, RefusesToExportOntoALink) {
  TempDir elsewhere;
  WriteText(elsewhere.File("target.md"), "theirs");
  ASSERT_EQ(symlink(elsewhere.File("target.md").c_str(), dir_.File("plan.md").c_str()), 0);
  ASSERT_TRUE(Load().ok());
  MutexLock hold(watch_.mu());
  ASSERT_TRUE(watch_.OpenFolder().ok());
  auto exported = watch_.Export(kA, "Plan");
  ASSERT_FALSE(exported.ok());
  // The link is refused outright, without falling back to "plan (2).md".
  EXPECT_EQ(exported.message(), "invalid mirror path");
  EXPECT_EQ(ReadText(elsewhere.File("target.md")), "theirs");
  // AssignPath fails before Bind and SaveIndex, so the index written by Load is untouched.
  EXPECT_EQ(ReadText(dir_.File(".zelva/index.json")), "{}\n");
}

TEST_F(MirrorWatchTest, BindAndForgetKeepTheMapsInverse) {
  ASSERT_TRUE(Load().ok());
  MutexLock hold(watch_.mu());
  watch_.Bind(kA, "a.md");
  // An empty entry will do, as only the presence of the key matters here.
  watch_.Remember("a.md", DiskEntry{});
  watch_.Bind(kA, "moved/a.md");  // the old path and its fingerprint go
  EXPECT_EQ(watch_.ids(), (IndexMap{{"moved/a.md", kA}}));
  EXPECT_TRUE(watch_.seen().empty());
  watch_.Bind(kB, "moved/a.md");  // the path changes hands
  EXPECT_EQ(watch_.ids(), (IndexMap{{"moved/a.md", kB}}));
  EXPECT_EQ(watch_.PathOf(kA), nullptr);
  watch_.Forget("moved/a.md");
  EXPECT_TRUE(watch_.ids().empty());
  EXPECT_TRUE(watch_.paths().empty());
}

}  // namespace
}  // namespace zq
