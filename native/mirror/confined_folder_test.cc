// The real file system's confinement: nothing resolves through a link or
// outside the folder, with openat2 and with the portable walk alike.

#include <gtest/gtest.h>
#include <unistd.h>

#include "mirror/atomic_write.h"
#include "mirror/posix_file_system.h"
#include "mirror/test_util.h"

namespace zq {
namespace {

using testing::ListFiles;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// Each test runs twice: the parameter selects openat2 when true and the portable walk when false,
// and both must give the same answers. The confined root has a sibling folder "outside";
// "root/away" links to that folder and "root/inside/l.md" to the file in it, so links are tried
// both midway and at the end of a path.
class ConfinedFolderTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    WriteText(dir_.File("outside/secret.md"), "secret");
    WriteText(dir_.File("root/inside/a.md"), "a");
    ASSERT_EQ(symlink(dir_.File("outside").c_str(), dir_.File("root/away").c_str()), 0);
    ASSERT_EQ(
        symlink(dir_.File("outside/secret.md").c_str(), dir_.File("root/inside/l.md").c_str()), 0);
    fs_ = MakePosixFileSystem(GetParam());
    auto opened = fs_->OpenFolder(dir_.File("root"));
    ASSERT_TRUE(opened.ok());
    folder_ = std::move(opened).value();
  }

  TempDir dir_;
  std::unique_ptr<FileSystem> fs_;
  std::unique_ptr<Folder> folder_;
};

TEST_P(ConfinedFolderTest, NeverPassesThroughALink) {
  EXPECT_FALSE(folder_->Read("away/secret.md", nullptr).ok());
  EXPECT_FALSE(folder_->Read("inside/l.md", nullptr).ok());
  EXPECT_FALSE(folder_->List("away").ok());
  // Looked at through a link, a file is not there; removing it removes nothing.
  auto through = folder_->Lstat("away/secret.md");
  // An error and an empty answer are both accepted here; only a status of the file behind the link
  // fails the test.
  EXPECT_FALSE(through.ok() && through.value());
  auto removed = folder_->Remove("away/secret.md");
  EXPECT_FALSE(removed.ok() && removed.value());
  EXPECT_FALSE(folder_->MakeDir("away/new", 0755).ok());
  EXPECT_FALSE(WriteFileAtomic(*folder_, "away/secret.md", "overwritten", nullptr).ok());
  // Creating a new name is tried as well as overwriting an existing one; the listing of "outside"
  // at the end would show a planted file.
  EXPECT_FALSE(WriteFileAtomic(*folder_, "away/new.md", "planted", nullptr).ok());

  // The link itself is seen as a link, and replacing it replaces the link,
  // never what it points to.
  auto link = folder_->Lstat("inside/l.md");
  ASSERT_TRUE(link.ok() && link.value());
  EXPECT_EQ(link.value()->type, FileType::kSymlink);
  // The move works on the name "l.md", so the link gives way to a regular file and its target
  // keeps its content.
  ASSERT_TRUE(WriteFileAtomic(*folder_, "inside/l.md", "own", nullptr).ok());
  EXPECT_EQ(ReadText(dir_.File("root/inside/l.md")), "own");

  EXPECT_EQ(ReadText(dir_.File("outside/secret.md")), "secret");
  EXPECT_EQ(ListFiles(dir_.File("outside"), true), (std::vector<std::string>{"secret.md"}));
}

TEST_P(ConfinedFolderTest, RefusesPathsThatStepOutside) {
  // The first two climb out, the second only after entering a real folder, and the third is
  // absolute. The last two would reach an existing file if the system resolved them, but an empty
  // element and "." are refused too.
  for (const char* rel : {"../outside/secret.md", "inside/../../outside/secret.md", "/etc/hostname",
                          "inside//a.md", "./inside/a.md"}) {
    EXPECT_FALSE(folder_->Read(rel, nullptr).ok()) << rel;
  }
  // The same file opens under its plain path, so the refusals above come from the spelling and not
  // from a missing file.
  auto a = folder_->Read("inside/a.md", nullptr);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value(), "a");
}

TEST_P(ConfinedFolderTest, AFolderSwappedForALinkMidWayIsRefused) {
  // What a program racing the mirror could do between a check and a write.
  std::filesystem::rename(dir_.File("root/inside"), dir_.File("root/moved"));
  // The Folder was opened before this swap, so the link must be noticed when the path is resolved,
  // not when the root is opened.
  ASSERT_EQ(symlink(dir_.File("outside").c_str(), dir_.File("root/inside").c_str()), 0);
  EXPECT_FALSE(WriteFileAtomic(*folder_, "inside/secret.md", "overwritten", nullptr).ok());
  auto removed = folder_->Remove("inside/secret.md");
  EXPECT_FALSE(removed.ok() && removed.value());
  EXPECT_EQ(ReadText(dir_.File("outside/secret.md")), "secret");
}

TEST_P(ConfinedFolderTest, AnswersMissingAsNothing) {
  auto missing = folder_->Lstat("inside/none.md");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value());
  // A missing parent counts as absence just like a missing last element, so callers need not check
  // the parents first. Read differs: it has no empty answer and reports the system's error text.
  auto under_missing = folder_->Lstat("nothing/here.md");
  ASSERT_TRUE(under_missing.ok());
  EXPECT_FALSE(under_missing.value());
  auto removed = folder_->Remove("inside/none.md");
  ASSERT_TRUE(removed.ok());
  EXPECT_FALSE(removed.value());
  auto error = folder_->Read("inside/none.md", nullptr);
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.message(), "no such file or directory");
}

INSTANTIATE_TEST_SUITE_P(Resolution, ConfinedFolderTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Openat2" : "NoFollowWalk"; });

}  // namespace
}  // namespace zq
