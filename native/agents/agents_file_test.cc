#include "agents/agents_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace zq {
namespace {

class AgentsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zq-agents-file-XXXXXX";
    dir_ = mkdtemp(tmpl);
    file_ = dir_ + "/agents.json";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void WriteText(const std::string& text) { std::ofstream(file_) << text; }
  std::string ReadText() {
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  size_t Entries() { return size_t(std::distance(std::filesystem::directory_iterator(dir_), {})); }

  std::string dir_;
  std::string file_;
};

TEST_F(AgentsFileTest, DamagedFilesReadAsAnEmptyList) {
  EXPECT_TRUE(LoadAgents(file_).empty());  // missing
  for (const char* text : {"null", "", "[{\"id\":", "{}", "[{\"id\":5}]", "[1]"}) {
    WriteText(text);
    EXPECT_TRUE(LoadAgents(file_).empty()) << text;
  }
}

TEST_F(AgentsFileTest, SavesCompactOwnerOnlyAndLeavesNoTemporaryFile) {
  // Even a permissive umask must not make the registry readable by others.
  mode_t old = umask(0);
  std::vector<Agent> list = {
      {"claude", "Claude Code", "/usr/bin/claude", {}, "claude", true, false},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "w", "/opt/w", {"--print", "--quiet"}, "w", false, true}};
  ASSERT_TRUE(SaveAgents(file_, list).ok());
  umask(old);

  std::string text = ReadText();
  EXPECT_EQ(text.front(), '[');
  EXPECT_EQ(text.back(), ']');
  EXPECT_EQ(text.find(' '), text.find("Claude Code") + 6);  // the only space is in a name
  EXPECT_EQ(text.find('\n'), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Entries(), 1u);
  EXPECT_EQ(LoadAgents(file_), list);

  // Replacing keeps one file, owner-only.
  ASSERT_TRUE(SaveAgents(file_, {}).ok());
  EXPECT_EQ(ReadText(), "[]");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AgentsFileTest, AFailedSaveLeavesTheOldFile) {
  WriteText("[]");
  // A folder where the file should be: the rename fails after the write.
  std::string blocked = dir_ + "/blocked";
  std::filesystem::create_directories(blocked + "/inside");
  auto saved = SaveAgents(blocked, {{"a", "a", "/a", {}, "a", false, true}});
  EXPECT_FALSE(saved.ok());
  EXPECT_FALSE(saved.message().empty());
  EXPECT_EQ(Entries(), 2u);  // agents.json and the folder, no temporary file
  EXPECT_FALSE(SaveAgents(dir_ + "/missing/agents.json", {}).ok());
}

}  // namespace
}  // namespace zq
