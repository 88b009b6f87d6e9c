#include "app/native_services.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "app/fake_shell.h"

namespace zq {
namespace {

// The vault as the page reaches it: the real service behind the dispatcher.
class NativeServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zq-services-XXXXXX";
    dir_ = mkdtemp(tmpl);
    ASSERT_TRUE(services_.OpenNotes(dir_ + "/notes.sqlite").ok());
    dispatcher_.Bind(services_.CreateVault());
  }
  void TearDown() override {
    services_.CloseNotes();
    std::filesystem::remove_all(dir_);
  }

  CallReply Call(std::string_view name, std::string_view args) {
    return dispatcher_.CallText(CallContext(), name, args);
  }

  std::string dir_;
  FakeShell shell_;
  NativeServices services_{shell_};
  Dispatcher dispatcher_;
};

constexpr const char* kId = "01890a5d-ac96-774b-bcce-b302099a8057";

TEST_F(NativeServicesTest, BindsTheVaultsMethodsByName) {
  auto names = dispatcher_.Names();
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Vault.Delete", "Vault.History", "Vault.HistorySnapshot",
                       "Vault.HistorySummaries", "Vault.List", "Vault.Pending", "Vault.Read",
                       "Vault.ReadSyncState", "Vault.Write", "Vault.WriteSyncState"}));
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
  EXPECT_EQ(Call("Vault.Read", R"(["", "01890a5d-ac96-774b-bcce-b302099a8058"])").value, nullptr);
  EXPECT_EQ(Call("Vault.ReadSyncState", R"(["nothing"])").value, "");

  // The vault's own error keeps its kind on the way to the page.
  auto refused = Call("Vault.Write", R"(["", "NOT-AN-ID", "t", "c", false])");
  EXPECT_EQ(EncodeReply(refused), R"({"c":"invalid-argument","e":"expected UUIDv7 note ID"})");
  EXPECT_EQ(Call("Vault.Delete", std::string(R"(["", ")") + kId + R"(", true])").error,
            "cannot decode argument 3: expected integer, got boolean");

  auto deleted = Call("Vault.Delete", std::string(R"(["", ")") + kId + R"(", 7])");
  EXPECT_TRUE(deleted.ok);
  EXPECT_EQ(deleted.value, nullptr);
  EXPECT_EQ(Call("Vault.Pending", R"([""])").value,
            nlohmann::json::parse(std::string(R"([{"id":")") + kId + R"(","deleteBaseRev":7}])"));
}

TEST_F(NativeServicesTest, ServicesNotInThisBuildStayUnbound) {
  EXPECT_FALSE(services_.CreateMirror(nullptr));
  EXPECT_FALSE(services_.CreateAgents(dir_));
  EXPECT_FALSE(services_.CreateUpdates());
}

}  // namespace
}  // namespace zq
