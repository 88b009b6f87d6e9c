/*
 * Runs the atomic write inside a temporary directory, through a file system that logs each step
 * and can be made to fail a chosen one. The fixture opens that directory as a Folder; the tests
 * write through the Folder but check the outcome by reading the directory directly. They pin down
 * the order of flushes and moves, the cleanup after a failure, and when replaced content is handed
 * back.
 */
#include "mirror/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mirror/test_util.h"

namespace zq {
namespace {

using testing::FaultyFileSystem;
using testing::ListFiles;
using testing::Op;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

class AtomicWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = fs_.OpenFolder(dir_.path());
    ASSERT_TRUE(opened.ok());
    folder_ = std::move(opened).value();
  }

  // Members are destroyed in reverse order, so the Folder goes before the file system that opened
  // it, and both go before the directory is removed.
  TempDir dir_;
  FaultyFileSystem fs_;
  std::unique_ptr<Folder> folder_;
};

TEST_F(AtomicWriteTest, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
  WriteText(dir_.File("sub/n.md"), "old");
  // 0644 differs from the 0600 of a new file, so the mode check below proves that the name now
  // holds the new file and not the old one rewritten in place.
  chmod(dir_.File("sub/n.md").c_str(), 0644);
  auto written = WriteFileAtomic(*folder_, "sub/n.md", "new text", nullptr);
  ASSERT_TRUE(written.ok()) << written.message();

  EXPECT_EQ(ReadText(dir_.File("sub/n.md")), "new text");
  struct stat st;
  ASSERT_EQ(lstat(dir_.File("sub/n.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The fingerprint is the written file's, taken from its descriptor.
  EXPECT_EQ(written.value().stat.inode, st.st_ino);
  EXPECT_EQ(written.value().stat.size, 8);
  EXPECT_EQ(written.value().stat.mod_time_ns,
            int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
  EXPECT_EQ(ListFiles(dir_.path(), true), (std::vector<std::string>{"sub", "sub/n.md"}));

  std::vector<std::string> kinds;
  // Keeps the operation's name only: "syncdir sub" becomes "syncdir". The "read" and "remove"
  // after "replace" are the swapped-out file being examined, since no known fingerprint was given,
  // and then deleted.
  for (const auto& line : fs_.log) kinds.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(kinds, (std::vector<std::string>{"create", "write", "sync", "close", "replace", "read",
                                             "remove", "syncdir"}));
  EXPECT_EQ(fs_.log.back(), "syncdir sub");
}

TEST_F(AtomicWriteTest, MakesMissingParentFolders) {
  auto written = WriteFileAtomic(*folder_, "a/b/c.md", "deep", nullptr);
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(ReadText(dir_.File("a/b/c.md")), "deep");
  struct stat st;
  ASSERT_EQ(stat(dir_.File("a/b").c_str(), &st), 0);
  // mkdir applies the process umask, so 0755 becomes 0700 under a umask of 0077. The umask can
  // only be read by setting it, hence the lambda sets 0 and restores the old value at once.
  EXPECT_EQ(
      st.st_mode & 0777, 0755u & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
}

TEST_F(AtomicWriteTest, EveryFailureLeavesTheTargetAndNoTemporaryFile) {
  // These steps all come before the move or are the move itself, so the old content must survive.
  // A failed folder flush is not listed because by then the target already holds the new content.
  for (Op failing : {Op::kWrite, Op::kSync, Op::kClose, Op::kReplace}) {
    WriteText(dir_.File("n.md"), "kept");
    fs_.hook = [&](Op op, std::string_view) -> std::optional<Error> {
      if (op == failing) return Error{"no space left on device"};
      return std::nullopt;
    };
    auto written = WriteFileAtomic(*folder_, "n.md", "lost", nullptr);
    ASSERT_FALSE(written.ok()) << int(failing);
    EXPECT_EQ(written.message(), "no space left on device");
    EXPECT_EQ(ReadText(dir_.File("n.md")), "kept");
    EXPECT_EQ(ListFiles(dir_.path(), true), (std::vector<std::string>{"n.md"})) << int(failing);
  }
}

TEST_F(AtomicWriteTest, HandsBackAnEditItReplacedUnknowingly) {
  WriteText(dir_.File("n.md"), "as the mirror wrote it");
  FileStat before;
  ASSERT_TRUE(folder_->Read("n.md", &before).ok());
  DiskEntry known = MakeDiskEntry(before, Sha256("as the mirror wrote it"));

  // Unchanged since last seen: nothing to hand back.
  auto plain = WriteFileAtomic(*folder_, "n.md", "v2", &known);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain.value().displaced);
  known = MakeDiskEntry(plain.value().stat, Sha256("v2"));

  // Another program wrote in between.
  WriteText(dir_.File("n.md"), "someone else's edit");
  // The known size is 2 bytes ("v2") and the file now has 19, so neither status nor hash matches
  // and the old text comes back.
  auto clash = WriteFileAtomic(*folder_, "n.md", "v3", &known);
  ASSERT_TRUE(clash.ok());
  EXPECT_EQ(clash.value().displaced, "someone else's edit");
  EXPECT_EQ(ReadText(dir_.File("n.md")), "v3");

  // Touched without a change (same hash), or already holding these bytes.
  known = MakeDiskEntry(clash.value().stat, Sha256("v3"));
  WriteText(dir_.File("n.md"), "v3");
  auto touched = WriteFileAtomic(*folder_, "n.md", "v4", &known);
  ASSERT_TRUE(touched.ok());
  EXPECT_FALSE(touched.value().displaced);
  WriteText(dir_.File("n.md"), "v5");
  // With no known fingerprint, equality with the new bytes is the only reason left for handing
  // nothing back.
  auto same = WriteFileAtomic(*folder_, "n.md", "v5", nullptr);
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(same.value().displaced);
  EXPECT_EQ(ListFiles(dir_.path(), true), (std::vector<std::string>{"n.md"}));
}

TEST(TemporaryName, MatchesOnlyTheWritersPattern) {
  EXPECT_TRUE(IsTemporaryName(".zelvaquip-123456.tmp"));
  // Each refused name breaks one part of the pattern: no digits, no leading dot, another suffix.
  EXPECT_FALSE(IsTemporaryName(".zelvaquip-.tmp"));
  EXPECT_FALSE(IsTemporaryName("zelvaquip-1.tmp"));
  EXPECT_FALSE(IsTemporaryName(".zelvaquip-1.md"));
}

}  // namespace
}  // namespace zq
