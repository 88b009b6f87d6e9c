/*
 * Tests the agent registry against a temporary folder tree in which small scripts stand for the
 * installed programs. SetUp builds the tree, and each Open makes an Agents over the same folders,
 * so a second one sees just what was saved to agents.json. Dialog results are queued before Pick
 * uses them: a file choice first, then an answer if the choice gets as far as the question.
 * Results are checked both through List and by loading the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "agents/agents.h"
#include "agents/agents_file.h"
#include "agents/agents_test_support.h"

namespace zq {
namespace {

using testing::FakeDialogs;
using testing::MakeTempDir;
using testing::NotingLauncher;
using testing::RecordingSink;
using testing::WriteScript;

// The fakes are members so that a test can queue dialog results and read back what was asked after
// Agents has been given them.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir("zq-registry");
    home_ = root_ + "/home";
    data_ = root_ + "/data";
    bin_ = root_ + "/bin";
    for (const auto& dir : {home_ + "/.local/bin", data_, bin_}) {
      std::filesystem::create_directories(dir);
    }
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::unique_ptr<Agents> Open() {
    AgentsEnvironment env;
    env.user_data = data_;
    env.path_variable = bin_;  // without the home's .local/bin
    env.home = home_;
    env.temp_root = root_;
    return std::make_unique<Agents>(env, launcher_, dialogs_, sink_);
  }
  std::string File() const { return data_ + "/agents.json"; }

  std::string root_, home_, data_, bin_;
  NotingLauncher launcher_;
  FakeDialogs dialogs_;
  RecordingSink sink_;
};

TEST_F(RegistryTest, FindsBuiltinsInPerUserFoldersWithoutSavingThem) {
  // This folder is not on the search path given in Open, so finding the script proves that the
  // home folder is searched as well.
  WriteScript(home_ + "/.local/bin/claude", "exit 0");
  auto agents = Open();
  auto list = agents->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(
      list[0],
      (Agent{"claude", "Claude Code", home_ + "/.local/bin/claude", {}, "claude", false, false}));
  // Listing alone must not create the file; the first save comes from Configure below.
  EXPECT_FALSE(std::filesystem::exists(File()));

  // A built-in found later is added then, after the ones already listed.
  WriteScript(bin_ + "/vemo", "exit 0");
  list = agents->List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].id, "vemo");

  // Configure saves the whole list, so vemo is stored too although only claude was changed.
  ASSERT_TRUE(agents->Configure("claude", "claude", true).ok());
  auto stored = LoadAgents(File());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(stored[0].enabled);
  // A stored built-in keeps its path even when the program has moved.
  std::filesystem::remove(home_ + "/.local/bin/claude");
  EXPECT_EQ(Open()->List()[0].path, home_ + "/.local/bin/claude");
}

TEST_F(RegistryTest, ABuiltinIsNotAddedOverATakenCommandOrPath) {
  WriteScript(bin_ + "/codex", "exit 0");
  // Here the command codex is taken while the paths differ; the second case below has the same
  // path under another command. Either clash alone keeps the built-in out, leaving one agent.
  ASSERT_TRUE(SaveAgents(File(), {{"X", "mine", "/opt/mine", {}, "codex", false, true}}).ok());
  EXPECT_EQ(Open()->List().size(), 1u);
  ASSERT_TRUE(SaveAgents(File(), {{"X", "mine", bin_ + "/codex", {}, "mine", false, true}}).ok());
  EXPECT_EQ(Open()->List().size(), 1u);
}

TEST_F(RegistryTest, ConfigureChecksTheCommand) {
  WriteScript(bin_ + "/claude", "exit 0");
  WriteScript(bin_ + "/codex", "exit 0");
  auto agents = Open();
  agents->List();
  EXPECT_EQ(agents->Configure("codex", "claude", true).message(), "command already in use");
  // One case for each rule: an upper-case letter, a leading digit, nothing at all, and 21
  // characters. The 20 letters accepted further down mark the upper limit.
  for (const char* bad : {"Write", "1write", "", "abcdefghijklmnopqrstu"}) {
    EXPECT_EQ(agents->Configure("codex", bad, true).message(), "invalid slash command") << bad;
  }
  // The command is valid and free here, so the id alone causes the error.
  EXPECT_EQ(agents->Configure("nobody", "nobody", true).message(), "unknown agent");
  EXPECT_TRUE(agents->Configure("codex", "abcdefghijklmnopqrst", true).ok());
  // Keeping one's own command is no conflict.
  EXPECT_TRUE(agents->Configure("claude", "claude", false).ok());
  EXPECT_EQ(LoadAgents(File())[1].command, "abcdefghijklmnopqrst");
}

TEST_F(RegistryTest, AFailedSaveChangesNothing) {
  WriteScript(bin_ + "/claude", "exit 0");
  auto agents = Open();
  agents->List();
  // Without its folder agents.json cannot be written. Configure must then leave the list in memory
  // as it was, or the page would show a change that is lost at the next start.
  std::filesystem::remove_all(data_);
  EXPECT_FALSE(agents->Configure("claude", "writer", true).ok());
  EXPECT_EQ(agents->List()[0].command, "claude");
  EXPECT_FALSE(agents->List()[0].enabled);
}

TEST_F(RegistryTest, PickAsksForTrustThenRegistersSwitchedOff) {
  WriteScript(bin_ + "/my-writer", "exit 0");
  auto agents = Open();
  dialogs_.files.push_back(std::optional<std::string>(bin_ + "/my-writer"));
  // Answers are indexes into the question's buttons: 1 is "Register", 0 is "Cancel".
  dialogs_.answers.push_back(1);
  ASSERT_TRUE(agents->Pick("write", {"--print", "--quiet"}).ok());

  EXPECT_EQ(dialogs_.last_title, "Choose a trusted writing CLI");
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  const auto& q = dialogs_.questions[0];
  EXPECT_EQ(q.type, "warning");
  EXPECT_EQ(q.title, "Register writing CLI");
  EXPECT_EQ(q.message, "Trust this program for /write?");
  // The question shows the program and its arguments as a JSON array, so the user sees where each
  // argument begins and ends.
  EXPECT_EQ(q.detail, "[\"" + bin_ +
                          "/my-writer\",\"--print\",\"--quiet\"]\n\nIt will receive note text on "
                          "standard input and run with your user permissions. Choose only a "
                          "trusted text generator.");
  EXPECT_EQ(q.buttons, (std::vector<std::string>{"Cancel", "Register"}));
  // Default and cancel are both button 0, so neither confirming by reflex nor dismissing the
  // dialog registers anything.
  EXPECT_EQ(q.default_button, 0);
  EXPECT_EQ(q.cancel_button, 0);

  auto stored = LoadAgents(File());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id.size(), 26u);
  EXPECT_EQ(stored[0].id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  EXPECT_EQ(stored[0].name, "my-writer");
  EXPECT_EQ(stored[0].args, (std::vector<std::string>{"--print", "--quiet"}));
  EXPECT_FALSE(stored[0].enabled);
  EXPECT_TRUE(stored[0].custom);

  // The same program again, or the same command: refused after the dialogs.
  WriteScript(bin_ + "/other", "exit 0");
  // The command "again" is free, so this is refused for the path alone; the next attempt has a new
  // path and is refused for its command.
  dialogs_.files.push_back(std::optional<std::string>(bin_ + "/my-writer"));
  dialogs_.answers.push_back(1);
  EXPECT_EQ(agents->Pick("again", {}).message(), "agent or command already registered");
  dialogs_.files.push_back(std::optional<std::string>(bin_ + "/other"));
  dialogs_.answers.push_back(1);
  EXPECT_EQ(agents->Pick("write", {}).message(), "agent or command already registered");

  // Remove takes custom agents only.
  WriteScript(bin_ + "/claude", "exit 0");
  agents->List();
  // Removing a built-in reports success but has no lasting effect: claude is still listed at the
  // end.
  ASSERT_TRUE(agents->Remove("claude").ok());
  ASSERT_TRUE(agents->Remove(stored[0].id).ok());
  auto left = agents->List();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, "claude");
}

TEST_F(RegistryTest, PickRegistersNothingWithoutAnExecutableAndAYes) {
  std::ofstream(bin_ + "/notes.txt") << "text";
  WriteScript(bin_ + "/w", "exit 0");
  auto agents = Open();

  // The command is checked before any dialog opens, which is why no file is queued for this call.
  EXPECT_EQ(agents->Pick("Bad", {}).message(), "invalid slash command");
  EXPECT_EQ(dialogs_.file_dialogs, 0);

  dialogs_.files.push_back(std::optional<std::string>(bin_ + "/notes.txt"));
  EXPECT_EQ(agents->Pick("w", {}).message(), "choose an executable file");
  dialogs_.files.push_back(std::optional<std::string>("w"));  // relative
  EXPECT_EQ(agents->Pick("w", {}).message(), "choose an executable file");
  // Neither unusable file got as far as the trust question.
  EXPECT_TRUE(dialogs_.questions.empty());

  dialogs_.files.push_back(std::optional<std::string>());  // cancelled
  // Cancelling either dialog counts as success with nothing registered, while a dialog that fails
  // passes its own message on.
  EXPECT_TRUE(agents->Pick("w", {}).ok());
  dialogs_.files.push_back(Error{"no display"});
  EXPECT_EQ(agents->Pick("w", {}).message(), "no display");

  dialogs_.files.push_back(std::optional<std::string>(bin_ + "/w"));
  dialogs_.answers.push_back(0);  // "Cancel"
  EXPECT_TRUE(agents->Pick("w", {}).ok());
  dialogs_.files.push_back(std::optional<std::string>(bin_ + "/w"));
  dialogs_.answers.push_back(Error{"dialog broke"});
  EXPECT_EQ(agents->Pick("w", {}).message(), "dialog broke");

  // Holds for all the attempts above together: none of them left an agent in memory or a file on
  // disk.
  EXPECT_TRUE(agents->List().empty());
  EXPECT_FALSE(std::filesystem::exists(File()));
}

// Eight different programs compete for one command, so only the command can clash. Checking for a
// clash and adding the agent must be one step, or two threads could both find "same" free.
TEST_F(RegistryTest, ConcurrentPicksRegisterACommandOnce) {
  for (int i = 0; i < 8; ++i) {
    WriteScript(bin_ + "/w" + std::to_string(i), "exit 0");
    dialogs_.files.push_back(std::optional<std::string>(bin_ + "/w" + std::to_string(i)));
    dialogs_.answers.push_back(1);
  }
  auto agents = Open();
  std::vector<std::thread> threads;
  std::atomic<int> registered{0};
  for (int i = 0; i < 8; ++i) {
    // The threads may take the queued files in any order; the paths all differ, so the outcome
    // does not depend on it.
    threads.emplace_back([&] {
      if (agents->Pick("same", {}).ok()) ++registered;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(registered, 1);
  EXPECT_EQ(LoadAgents(File()).size(), 1u);
}

}  // namespace
}  // namespace zq
