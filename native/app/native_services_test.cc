/*
 * Calls the real services through the dispatcher with JSON argument text, over a temporary
 * directory and a fake shell. The fixture opens the notes and binds the vault; a test that needs
 * another service creates and binds it itself. Dialog answers are queued on the fake shell
 * beforehand, and the dialogs and broadcasts it recorded are checked afterwards.
 */
#include "app/native_services.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/fake_shell.h"

namespace zq {
namespace {

// The vault as the page reaches it: the real service behind the dispatcher.
class NativeServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/zq-services-XXXXXX";
    dir_ = mkdtemp(tmpl);
    ASSERT_TRUE(services_.OpenNotes(dir_ + "/notes.sqlite").ok());
    dispatcher_.Bind(services_.CreateVault());
  }
  // Closes the database before the directory that holds it is removed.
  void TearDown() override {
    services_.CloseNotes();
    std::filesystem::remove_all(dir_);
  }

  CallReply Call(std::string_view name, std::string_view args) {
    return dispatcher_.CallText(CallContext(), name, args);
  }

  std::string dir_;
  // Declared before services_, which keeps a reference to it. Members are destroyed in reverse
  // order, so the dispatcher goes first, then the services, then the shell.
  FakeShell shell_;
  NativeServices services_{shell_};
  Dispatcher dispatcher_;
};

// A version 7 UUID, as the leading 7 of the third group shows; the vault refuses a note ID that is
// not one.
constexpr const char* kId = "01890a5d-ac96-774b-bcce-b302099a8057";

TEST_F(NativeServicesTest, BindsTheVaultsMethodsByName) {
  // The whole list is compared, so an added, dropped or renamed vault method fails here. Names
  // come back sorted, not in the order they were bound.
  auto names = dispatcher_.Names();
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "Vault.Delete", "Vault.History", "Vault.HistorySnapshot", "Vault.HistorySummaries",
                "Vault.List", "Vault.Pending", "Vault.Read", "Vault.ReadSyncState", "Vault.Write",
                "Vault.WriteMany", "Vault.WriteSyncState", "Vault.WriteSyncStates"}));
}

TEST_F(NativeServicesTest, PageCallsReachTheVault) {
  // Four arguments: force takes its zero value.
  auto written = Call("Vault.Write", std::string(R"(["", ")") + kId + R"(", "T", "a\ud800b"])");
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(written.value["content"],
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(written.value["rev"], 1);
  EXPECT_EQ(written.value["deletedAt"], nullptr);

  auto read = Call("Vault.Read", std::string(R"(["", ")") + kId + R"("])");
  EXPECT_EQ(read.value["title"], "T");
  // A note that does not exist reads as null and an unknown sync state as an empty string; neither
  // counts as an error.
  EXPECT_EQ(Call("Vault.Read", R"(["", "01890a5d-ac96-774b-bcce-b302099a8058"])").value, nullptr);
  EXPECT_EQ(Call("Vault.ReadSyncState", R"(["nothing"])").value, "");

  // The vault's own error keeps its kind on the way to the page.
  auto refused = Call("Vault.Write", R"(["", "NOT-AN-ID", "t", "c", false])");
  EXPECT_EQ(EncodeReply(refused), R"({"c":"invalid-argument","e":"expected UUIDv7 note ID"})");
  // Arguments are counted from 1 in the message, and a boolean is not converted to an integer.
  EXPECT_EQ(Call("Vault.Delete", std::string(R"(["", ")") + kId + R"(", true])").error,
            "cannot decode argument 3: expected integer, got boolean");

  auto deleted = Call("Vault.Delete", std::string(R"(["", ")") + kId + R"(", 7])");
  EXPECT_TRUE(deleted.ok);
  EXPECT_EQ(deleted.value, nullptr);
  // The deletion waits with the 7 it was given as deleteBaseRev, although the note itself was at
  // revision 1.
  EXPECT_EQ(Call("Vault.Pending", R"([""])").value,
            nlohmann::json::parse(std::string(R"([{"id":")") + kId + R"(","deleteBaseRev":7}])"));
}

TEST_F(NativeServicesTest, UpdatesAreBoundWithoutACacheUntilOneIsAttached) {
  auto updates = services_.CreateUpdates();
  ASSERT_TRUE(updates);
  dispatcher_.Bind(std::move(*updates));
  // With no cache attached, Status still answers, with empty values, and Ready succeeds with null,
  // while Restart reports an error.
  EXPECT_EQ(Call("Updates.Status", "[]").value,
            nlohmann::json::parse(R"({"version":"","state":"","checkedAt":0,"canRestart":false})"));
  EXPECT_EQ(Call("Updates.Ready", "[]").value, nullptr);
  EXPECT_EQ(Call("Updates.Restart", "[]").error, "missing editor page");
}

TEST_F(NativeServicesTest, BindsTheAgentsServiceWithoutItsShutdown) {
  dispatcher_.Bind(*services_.CreateAgents(dir_));
  auto names = dispatcher_.Names();
  // Names are sorted across services, so the six of Agents come before those of Vault. An exported
  // Shutdown would fall between Run and Stop and break the comparison.
  std::vector<std::string> agents(names.begin(), names.begin() + 6);
  EXPECT_EQ(agents, (std::vector<std::string>{"Agents.Configure", "Agents.List", "Agents.Pick",
                                              "Agents.Remove", "Agents.Run", "Agents.Stop"}));
  EXPECT_TRUE(Call("Agents.List", "[]").value.is_array());
  EXPECT_EQ(Call("Agents.Run", R"(["job", "nobody", "prompt"])").error,
            "agent unavailable or request too large");
  EXPECT_EQ(Call("Agents.Configure", R"(["nobody", "Bad", true])").error, "invalid slash command");
  // The trust dialogs go through the shell; no answer is a cancelled pick.
  EXPECT_TRUE(Call("Agents.Pick", R"(["writer", []])").ok);
  ASSERT_EQ(shell_.open_dialogs.size(), 1u);
  EXPECT_EQ(shell_.open_dialogs[0].title, "Choose a trusted writing CLI");
  EXPECT_TRUE(shell_.open_dialogs[0].show_hidden);
  EXPECT_FALSE(shell_.open_dialogs[0].folders || shell_.open_dialogs[0].multiple);
  services_.ShutdownAgents();
}

TEST_F(NativeServicesTest, TheMirrorPicksWithTheShellsDialogAndFollowsVaultWrites) {
  auto mirror = services_.CreateMirror(
      [this](const nlohmann::json& change) { shell_.Broadcast("mirror:changed", change); });
  ASSERT_TRUE(mirror);
  dispatcher_.Bind(std::move(*mirror));
  std::string folder = dir_ + "/mirror";
  std::filesystem::create_directory(folder);
  // Written before the folder is picked, so that picking finds a file to turn into a note.
  std::ofstream(folder + "/outside.md") << "# From a file";

  EXPECT_EQ(Call("Mirror.Supported", "[]").value, true);
  EXPECT_EQ(Call("Mirror.Get", R"([""])").value, "");
  EXPECT_EQ(Call("Mirror.Pick", R"([""])").value, "");  // cancelled
  shell_.open_answers.push_back(std::vector<std::string>{folder});
  EXPECT_EQ(Call("Mirror.Pick", R"([""])").value, folder);
  // The cancelled pick opened a dialog as well, so the answered one is at index 1.
  ASSERT_EQ(shell_.open_dialogs.size(), 2u);
  EXPECT_EQ(shell_.open_dialogs[1].title, "Choose Mirror Folder");
  EXPECT_TRUE(shell_.open_dialogs[1].folders);
  EXPECT_TRUE(shell_.open_dialogs[1].create_folders);
  EXPECT_FALSE(shell_.open_dialogs[1].multiple);
  EXPECT_FALSE(shell_.open_dialogs[1].show_hidden);

  // The file became a note, announced to every page.
  ASSERT_EQ(shell_.broadcasts.size(), 1u);
  EXPECT_EQ(shell_.broadcasts[0].first, "mirror:changed");
  EXPECT_EQ(shell_.broadcasts[0].second["scope"], "");
  ASSERT_EQ(shell_.broadcasts[0].second["changedIds"].size(), 1u);

  // A page's save reaches the folder before the call answers.
  ASSERT_TRUE(
      Call("Vault.Write", std::string(R"(["", ")") + kId + R"(", "Saved", "Saved here"])").ok);
  // The file name matches the content "Saved here", in lower case with a hyphen, and not the title
  // "Saved".
  std::ifstream saved(folder + "/saved-here.md");
  std::string text((std::istreambuf_iterator<char>(saved)), {});
  EXPECT_EQ(text, "Saved here");

  EXPECT_EQ(Call("Mirror.Set", R"(["", "/nonexistent/zq"])").error, "no such file or directory");
  EXPECT_TRUE(Call("Mirror.Clear", R"([""])").ok);
  EXPECT_EQ(Call("Mirror.Get", R"([""])").value, "");
  // Detaches the mirror from the vault before TearDown closes the notes.
  services_.CloseMirror();
}

}  // namespace
}  // namespace zq
