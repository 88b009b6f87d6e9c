/*
 * Exercises the bundle path check and the in-memory archive reader. The path cases call the
 * predicate alone; the archive cases build a ZIP with MakeZip, open a tree from its bytes and read
 * through it. The last one lets eight threads read from the same tree.
 */
#include "ota/bundle.h"

#include <gtest/gtest.h>

#include <thread>

#include "ota/test_support.h"

namespace zq::ota {
namespace {

using namespace testing;

TEST(BundlePath, AcceptsOnlyPlainRelativePaths) {
  struct Case {
    // A std::string keeps all three bytes of the case with an embedded NUL; as a C string it would
    // end at the NUL and be the valid name "a".
    std::string name;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{
           {"index.html", true},
           {"assets/app-1a2b.js", true},
           {"fonts/ž.woff2", true},
           {"", false},
           {"/index.html", false},
           {"assets/", false},
           {"a//b", false},
           {"./a", false},
           {"a/./b", false},
           {"..", false},
           {"a/../../b", false},
           {"a\\..\\b", false},
           {"a\nb", false},
           {std::string("a\0b", 3), false},
           {"\xc0\xaf", false},      // overlong "/"
           {"\xed\xa0\x80", false},  // a surrogate
           {"a\xe2\x82", false},     // cut short
       }) {
    EXPECT_EQ(IsBundlePath(c.name), c.ok) << c.name;
  }
}

TEST(ArchiveTree, ServesEachEntryDecompressed) {
  auto tree = ArchiveTree::Open(std::make_shared<const std::string>(
      MakeZip({{"index.html", "<p>hi</p>"}, {"assets/a.css", "p{}"}})));
  ASSERT_TRUE(tree) << tree.message();
  EXPECT_EQ(tree.value()->Read("index.html"), "<p>hi</p>");
  EXPECT_EQ(tree.value()->Read("assets/a.css"), "p{}");
  // "assets" is only a prefix of an entry's name, so it reads as absent, like a missing file.
  EXPECT_EQ(tree.value()->Read("assets"), std::nullopt);
  EXPECT_EQ(tree.value()->Read("missing.js"), std::nullopt);
}

TEST(ArchiveTree, RefusesAnEntryWhoseBytesDisagreeWithItsRecord) {
  // The directory declares fewer bytes than are stored.
  auto tree = ArchiveTree::Open(std::make_shared<const std::string>(
      MakeZip({{"index.html", "x"}, {"a.js", "0123456789", S_IFREG | 0644, 4}})));
  // Refusing the archive at Open and returning nothing from Read are both accepted; serving bytes
  // for a.js is not.
  if (tree) {
    EXPECT_EQ(tree.value()->Read("a.js"), std::nullopt);
  }
}

TEST(ArchiveTree, ConcurrentReadersShareOneHandleSafely) {
  std::vector<ZipEntry> entries{{"index.html", "index"}};
  for (int i = 0; i < 32; ++i)
    entries.push_back({"f" + std::to_string(i), std::string(5000, 'a' + i % 26)});
  auto opened = ArchiveTree::Open(std::make_shared<const std::string>(MakeZip(entries)));
  ASSERT_TRUE(opened);
  std::shared_ptr<const FileTree> tree = opened.value();
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        // Neighbouring threads start one entry apart, so different entries are wanted at the same
        // time. Neighbours differ in their letter, so mixed-up reads are counted.
        int i = (t + round) % 32;
        if (tree->Read("f" + std::to_string(i)) != std::string(5000, 'a' + i % 26)) ++wrong;
      }
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace zq::ota
