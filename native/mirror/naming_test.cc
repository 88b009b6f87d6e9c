/*
 * Checks the naming rules through tables of input and expected result, and the path rules against
 * a real folder containing links. Non-ASCII text is written as byte escapes, so the expected names
 * are fixed byte for byte. The cases follow the layers of the code: titles, file names, the
 * character table, path cleaning, path checks and UTF-8 decoding.
 */
#include "mirror/naming.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "mirror/posix_file_system.h"
#include "mirror/test_util.h"
#include "mirror/unicode_chars.h"

namespace zq {
namespace {

using testing::TempDir;

// n counts copies, not bytes: 60 copies of a two-byte character fill the 120 bytes of a title.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ExtractTitle, FollowsTheFirstLineWithText) {
  // The long cases pin down the cut. 200 two-byte characters shrink to 60, and a character split
  // at byte 120 disappears. With a bad byte at position 101, only 19 of the "b" survive, because
  // that byte counts towards the 120 before it is dropped. The short title with \xFF keeps it, as
  // no cut takes place.
  struct Case {
    std::string content;
    std::string title;
  } cases[] = {
      {"## Weekly Review\nbody", "Weekly Review"},
      {"#Heading", "#Heading"},
      {"#\tHeading", "#\tHeading"},
      {"####### Seven", "####### Seven"},
      {"###### Six  ", "Six"},
      {"#   spaced   ", "spaced"},
      {"#", "#"},
      {"# \n\nnext", "#"},
      {"", "Untitled"},
      {"\n  \n\t\r\n", "Untitled"},
      {"  first line  \r\nsecond", "first line"},
      {"\xC2\xA0\xE2\x80\x83 nbsp and em space\xE3\x80\x80", "nbsp and em space"},
      {"\r\n\r\n# After blanks\r\n", "After blanks"},
      {Repeat("\xC3\xA9", 200), Repeat("\xC3\xA9", 60)},
      {Repeat("a", 121), Repeat("a", 120)},
      {Repeat("a", 119) + "\xC3\xA9", Repeat("a", 119)},
      {"bad \xFF byte", "bad \xFF byte"},
      {Repeat("a", 100) + "\xFF" + Repeat("b", 30), Repeat("a", 100) + Repeat("b", 19)},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractTitle(c.content), c.title) << c.content;
}

TEST(MarkdownFilename, LowerCasesWordsSimplyAndJoinsThemWithDashes) {
  // Punctuation, slashes and leading dots only separate words, so "a/b\c" cannot produce a folder
  // and "...hidden" cannot produce a hidden file.
  struct Case {
    std::string content;
    std::string name;
  } cases[] = {
      {"# Hello, World! (draft)", "hello-world-draft.md"},
      {"## Weekly Review", "weekly-review.md"},
      {"\xC3\x9C"
       "ber Caf\xC3\xA9_Notes!",
       "\xC3\xBC"
       "ber-caf\xC3\xA9_notes.md"},
      {"####### Seven", "seven.md"},
      {"---", "untitled.md"},
      {"", "untitled.md"},
      {"...hidden", "hidden.md"},
      {"-dash first", "dash-first.md"},
      {"a/b\\c", "a-b-c.md"},
      // Simple mapping: dotted capital I lowers to a plain "i" (no combining
      // dot), capital sigma always to the medial form, title-case digraphs to
      // their lower-case letter.
      {"\xC4\xB0stanbul", "istanbul.md"},
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83.md"},
      {"\xC7\x85ungla", "\xC7\x86ungla.md"},
      // Numbers of every kind and combining marks are word characters.
      {"\xE2\x85\xAB chapter", "\xE2\x85\xBB-chapter.md"},
      {"Cafe\xCC\x81", "cafe\xCC\x81.md"},
      {"\xE6\x97\xA5\xE6\x9C\xAC \xE3\x83\xA1\xE3\x83\xA2",
       "\xE6\x97\xA5\xE6\x9C\xAC-\xE3\x83\xA1\xE3\x83\xA2.md"},
      {"\xF0\x9F\x8E\x89 Party time", "party-time.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(MarkdownFilename(c.content), c.name) << c.content;
}

TEST(UnicodeChars, ComeFromTheSharedTable) {
  EXPECT_TRUE(IsWordChar(U'a'));
  EXPECT_TRUE(IsWordChar(U'7'));
  EXPECT_TRUE(IsWordChar(0x0301));  // combining acute accent (Mn)
  // MarkdownFilename tests for "_" separately, so adding it to the table is not needed.
  EXPECT_FALSE(IsWordChar(U'_'));   // added by the naming rule, not a class
  EXPECT_FALSE(IsWordChar(U'-'));
  EXPECT_TRUE(IsWhiteSpace(0x3000));
  EXPECT_FALSE(IsWhiteSpace(0x200B));  // zero width space is not White_Space
  EXPECT_EQ(SimpleLower(U'A'), U'a');
  EXPECT_EQ(SimpleLower(0x0100), char32_t(0x0101));  // alternating pairs
  // A letter that is already lower case maps to itself.
  EXPECT_EQ(SimpleLower(0x0101), char32_t(0x0101));
  EXPECT_EQ(SimpleLower(0x1E9E), char32_t(0x00DF));  // capital sharp s
  EXPECT_EQ(SimpleLower(0x10400), char32_t(0x10428));
  EXPECT_NE(UnicodeTableText().find("Unicode 15.0"), std::string_view::npos);
}

TEST(CleanPath, IsLexical) {
  // Nothing here has to exist on disk. "a/.." and "" both end as ".", and ".." survives only where
  // no element is left for it to remove.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "."},
      {"a//b", "a/b"},
      {"./a.md", "a.md"},
      {"a/./b/", "a/b"},
      {"sub/../a.md", "a.md"},
      {"../a", "../a"},
      {"a/../../b", "../b"},
      {"/../x", "/x"},
      {"/home//u/", "/home/u"},
      {"/", "/"},
      {"..", ".."},
      {"a/..", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
}

TEST(SafeNotePath, RefusesWhatCouldLeaveTheFolderOrHideInIt) {
  TempDir dir;
  // The target lies beside root, not in it, so both links below lead out of the folder that is
  // opened.
  testing::WriteText(dir.File("outside/x.md"), "x");
  std::filesystem::create_directories(dir.File("root/Sub"));
  ASSERT_EQ(symlink(dir.File("outside").c_str(), dir.File("root/link").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("outside/x.md").c_str(), dir.File("root/plan.md").c_str()), 0);
  auto folder = RealFileSystem().OpenFolder(dir.File("root"));
  ASSERT_TRUE(folder.ok());

  // "link" is refused while its elements are walked, whereas "plan" gets through that walk and
  // fails only once ".md" is added. Missing folders such as "new/deeper" are no obstacle.
  struct Case {
    std::string rel;
    std::optional<std::string> safe;
  } cases[] = {
      {"a.md", "a.md"},
      {"Sub/Note.MD", "Sub/Note.MD"},
      {"./a.md", "a.md"},
      {"a//b.md", "a/b.md"},
      {"sub/../a.md", "a.md"},
      {"plan", "plan (x).md"},  // placeholder replaced below
      {"a.txt", "a.txt.md"},
      {"new/deeper/n.md", "new/deeper/n.md"},
      {".hidden/a.md", std::nullopt},
      {"a/.b.md", std::nullopt},
      {"node_modules/a.md", std::nullopt},
      {"../a.md", std::nullopt},
      {"a/../../b.md", std::nullopt},
      {"/etc/passwd.md", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"link/x.md", std::nullopt},
      {"link", std::nullopt},
      {"plan.md", std::nullopt},
  };
  // The index counts from the top of the table, so a case inserted above "plan" means changing
  // this number.
  cases[5] = {"plan", std::nullopt};  // "plan" becomes "plan.md", which is a link
  for (const auto& c : cases) {
    EXPECT_EQ(SafeNotePath(*folder.value(), c.rel), c.safe) << c.rel;
  }
}

TEST(Utf8, RejectsMalformedSequences) {
  EXPECT_TRUE(IsValidUtf8("plain \xC3\xA9 \xF0\x9F\x8E\x89"));
  // In order: an overlong form, a surrogate, a value past U+10FFFF, a sequence cut short, a lone
  // continuation byte and a byte that can begin nothing.
  for (std::string bad :
       {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF"}) {
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
  }
}

}  // namespace
}  // namespace zq
