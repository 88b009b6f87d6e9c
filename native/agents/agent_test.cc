/*
 * Checks the agent record, the program search and the argument lists of writer runs. The search
 * tests use the machine's real /bin and /etc, so they need a Unix system with the usual files.
 */
#include "agents/agent.h"

#include <gtest/gtest.h>

#include "agents/agent_search.h"
#include "agents/writer_arguments.h"

namespace zq {
namespace {

TEST(AgentTest, SlashCommandPattern) {
  // The last name has 20 characters, the longest allowed; the same letters plus "u" below make 21
  // and must fail.
  for (const char* good : {"w", "write", "a1_-", "abcdefghijklmnopqrst"}) {
    EXPECT_TRUE(IsValidCommand(good)) << good;
  }
  for (const char* bad : {"", "Write", "1write", "_w", "w rite", "abcdefghijklmnopqrstu", "é"}) {
    EXPECT_FALSE(IsValidCommand(bad)) << bad;
  }
}

TEST(AgentTest, JsonLeavesOutEmptyArguments) {
  Agent agent{"claude", "Claude Code", "/usr/bin/claude", {}, "claude", true, false};
  // nlohmann::json keeps object keys sorted, so the text follows the alphabet and not the order in
  // to_json.
  EXPECT_EQ(nlohmann::json(agent).dump(),
            R"({"command":"claude","custom":false,"enabled":true,"id":"claude",)"
            R"("name":"Claude Code","path":"/usr/bin/claude"})");
  agent.args = {"--print", "--quiet"};
  EXPECT_EQ(nlohmann::json(agent)["args"], nlohmann::json({"--print", "--quiet"}));
  EXPECT_EQ(nlohmann::json(agent).get<Agent>(), agent);
}

TEST(AgentTest, SearchPathAddsPerUserAndSystemFolders) {
  EXPECT_EQ(AgentSearchPath("/a::/b", std::string("/home/u")),
            "/a::/b:/home/u/.local/bin:/home/u/.volta/bin:/home/u/.bun/bin:"
            "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(AgentSearchPath("", std::nullopt), "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
}

TEST(AgentTest, FindExecutableSkipsRelativeFoldersAndNonExecutables) {
  // The relative "bin" and the absent folder come first, so the match proves that both are passed
  // over.
  EXPECT_EQ(FindExecutable("sh", "bin:/nonexistent:/bin"), "/bin/sh");
  EXPECT_EQ(FindExecutable("passwd", "/etc"), "");  // a file without execute bits
  EXPECT_EQ(FindExecutable("bin", "/"), "");        // a folder
}

TEST(AgentTest, WellKnownToolsGetFixedArguments) {
  // The stored "--ignored" must not reach the command line: a built-in id gets a fixed list of 10
  // arguments.
  Agent claude{"claude", "", "/x", {"--ignored"}, "claude", true, false};
  auto args = WriterArguments(claude);
  ASSERT_EQ(args.size(), 10u);
  EXPECT_EQ(args[2], "--tools");
  EXPECT_EQ(args[3], "");  // a real, empty argument
  EXPECT_EQ(args.back(), "stream-json");

  Agent codex{"codex", "", "/x", {}, "codex", true, false};
  args = WriterArguments(codex);
  EXPECT_EQ(args.front(), "exec");
  EXPECT_EQ(args[12], "web_search=\"disabled\"");
  EXPECT_EQ(args.back(), "-");

  // An id that is not a built-in's gets its stored arguments unchanged.
  Agent custom{"ABC", "", "/x", {"--print", "--quiet"}, "w", true, true};
  EXPECT_EQ(WriterArguments(custom), (std::vector<std::string>{"--print", "--quiet"}));
}

}  // namespace
}  // namespace zq
