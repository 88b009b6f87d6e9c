/*
 * Drives RunApp with a fake shell and fake services that write their steps into one shared
 * journal, so the order across both can be compared as a list of strings. Result fields on the
 * fakes inject failures, and flags leave services out. The tests cover the normal order, the
 * update decision, a second instance, fatal errors and missing services.
 */
#include "app/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/fake_shell.h"

namespace zq {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives the tests a non-null tree whose pointer can be recognised when it arrives at the shell.
class Tree : public FileTree {
 public:
  std::optional<std::string> Read(std::string_view) const override { return "bundle"; }
};

// Records each step in the journal it shares with the fake shell.
class FakeServices : public Services {
 public:
  explicit FakeServices(FakeShell& shell) : shell_(shell) {}

  Status notes_result;
  bool with_mirror = true, with_agents = true, with_updates = true;
  Status cache_open;
  // By default the boot succeeds with a null tree, the case of a cache without a bundle.
  Result<std::shared_ptr<const FileTree>> cache_boot = std::shared_ptr<const FileTree>();
  // Keeps the callback RunApp passes in, so a test can fire a mirror change itself.
  std::function<void(const nlohmann::json&)> mirror_sink;

  Status OpenNotes(const std::string& path) override {
    // Noted before the result is returned, so a failing open still shows in the journal; the cache
    // steps below do the same.
    shell_.Note("OpenNotes " + path);
    return notes_result;
  }
  void CloseNotes() override { shell_.Note("CloseNotes"); }
  BoundService CreateVault() override {
    shell_.Note("CreateVault");
    return {"Vault", {}};
  }
  std::optional<BoundService> CreateMirror(
      std::function<void(const nlohmann::json&)> changed) override {
    // Returns before noting anything, so an absent service leaves no trace in the journal.
    if (!with_mirror) return std::nullopt;
    shell_.Note("CreateMirror");
    mirror_sink = std::move(changed);
    return BoundService{"Mirror", {}};
  }
  void CloseMirror() override { shell_.Note("CloseMirror"); }
  std::optional<BoundService> CreateAgents(const std::string& user_data) override {
    if (!with_agents) return std::nullopt;
    shell_.Note("CreateAgents " + user_data);
    return BoundService{"Agents", {}};
  }
  void ShutdownAgents() override { shell_.Note("ShutdownAgents"); }
  std::optional<BoundService> CreateUpdates() override {
    if (!with_updates) return std::nullopt;
    shell_.Note("CreateUpdates");
    return BoundService{"Updates", {}};
  }
  Status OpenUpdateCache(const std::string& path, std::string_view version) override {
    shell_.Note("OpenUpdateCache " + path + " " + std::string(version));
    return cache_open;
  }
  Result<std::shared_ptr<const FileTree>> BootUpdateCache() override {
    shell_.Note("BootUpdateCache");
    return cache_boot;
  }
  void AttachUpdateCache(std::string_view version) override {
    shell_.Note("AttachUpdateCache " + std::string(version));
  }

 private:
  FakeShell& shell_;
};

class StartupTest : public ::testing::Test {
 protected:
  // Runs the whole program once on the fixture's fakes and collects its log lines in log_. Tests
  // that need a second run build fresh fakes, as the journal would otherwise continue from the
  // first.
  int Start() {
    return RunApp(shell_, services_, settings_,
                  [this](std::string_view l) { log_.emplace_back(l); });
  }

  FakeShell shell_;
  // Must stay declared after shell_, whose reference it takes at construction.
  FakeServices services_{shell_};
  // Release "0" with an empty run mode leaves the update cache disabled unless a test changes it.
  StartupSettings settings_{"Zelva Quip", "1.2.3", "0", ""};
  std::vector<std::string> log_;
};

// Ends in the space-less name: the directory is asked for while that name is in force.
constexpr const char* kDir = "/home/u/.config/Zelvaquip";

TEST_F(StartupTest, DevelopmentRunInOrder) {
  EXPECT_EQ(Start(), 0);
  // ElementsAre demands the complete list, so an additional or moved step fails as well.
  // "NewWindow" follows "Run" because the fake shell calls the ready callback from its loop. No
  // journal service appears, since FakeServices keeps the base class's nullopt.
  EXPECT_THAT(
      shell_.journal(),
      ElementsAre("SetAppName Zelvaquip", "Lock Zelvaquip", "GetPath userData Zelvaquip",
                  std::string("SetPath userData ") + kDir, "SetAppName Zelva Quip",
                  std::string("OpenNotes ") + kDir + "/notes.sqlite", "CreateVault", "CreateMirror",
                  "Bind Vault", "Bind Mirror", std::string("CreateAgents ") + kDir, "Bind Agents",
                  "CreateUpdates", "Bind Updates", "WhenReady", "Run", "NewWindow Zelva Quip",
                  "ShutdownAgents", "CloseMirror", "CloseNotes"));
  EXPECT_THAT(log_, IsEmpty());
  ASSERT_EQ(shell_.windows.size(), 1u);
  const auto& w = shell_.windows[0];
  EXPECT_EQ(w.url, "/");
  EXPECT_EQ(std::tie(w.width, w.height, w.button_x, w.button_y),
            std::make_tuple(1060, 760, 16, 20));
  EXPECT_EQ(w.title_bar_style, "hidden");

  // The mirror's sink broadcasts to every page.
  services_.mirror_sink({{"scope", ""}, {"changedIds", {"a"}}});
  ASSERT_EQ(shell_.broadcasts.size(), 1u);
  EXPECT_EQ(shell_.broadcasts[0].first, "mirror:changed");
}

TEST_F(StartupTest, UpdatesAreDecidedBeforeTheServiceIsBound) {
  struct Case {
    const char* release;
    const char* run_mode;
    bool enabled;
  };
  // Either setting alone enables updates. "Production" with a capital shows that the comparison is
  // case-sensitive.
  const Case cases[] = {
      {"1", "", true}, {"0", "production", true}, {"0", "Production", false}, {"", "", false}};
  for (const auto& c : cases) {
    FakeShell s;
    FakeServices svc(s);
    auto tree = std::make_shared<Tree>();
    svc.cache_boot = std::shared_ptr<const FileTree>(tree);
    StartupSettings set{"Zelva Quip", "1.2.3", c.release, c.run_mode};
    ASSERT_EQ(RunApp(s, svc, set, [](std::string_view) {}), 0);
    auto& j = s.journal();
    // Gives the position of an entry, or the journal's size when it is absent; the disabled cases
    // use that to show that the cache was never booted.
    auto at = [&](const std::string& e) { return std::find(j.begin(), j.end(), e) - j.begin(); };
    if (c.enabled) {
      EXPECT_LT(at("CreateUpdates"),
                at(std::string("OpenUpdateCache ") + kDir + "/updates.sqlite 1.2.3"));
      EXPECT_LT(at("BootUpdateCache"), at("AttachUpdateCache 1.2.3"));
      EXPECT_LT(at("AttachUpdateCache 1.2.3"), at("SetPageFiles"));
      EXPECT_LT(at("SetPageFiles"), at("Bind Updates"));
      // Compares pointers: the shell must receive the very tree the cache booted.
      EXPECT_EQ(s.page_files, tree);
    } else {
      EXPECT_EQ(at("BootUpdateCache"), long(j.size())) << c.release << c.run_mode;
      EXPECT_EQ(s.page_files, nullptr);
    }
    // Holds in both cases: the service is bound even when its cache stays disabled.
    EXPECT_LT(at("Bind Updates"), at("WhenReady"));
  }
}

TEST_F(StartupTest, UpdateCacheFailuresKeepTheEmbeddedPage) {
  settings_.release = "1";
  // Fails the first of the two cache steps. The exit status is still 0, and the error appears only
  // behind the log's prefix.
  services_.cache_open = Error{"file is not a database"};
  EXPECT_EQ(Start(), 0);
  EXPECT_THAT(log_, ElementsAre("Using bundled editor: file is not a database"));
  EXPECT_EQ(shell_.page_files, nullptr);

  FakeShell s2;
  FakeServices svc2(s2);
  // Now opening succeeds and booting fails, which must lead to the same fallback.
  svc2.cache_boot = Error{"bad signature"};
  log_.clear();
  settings_.release = "1";
  EXPECT_EQ(RunApp(s2, svc2, settings_, [this](std::string_view l) { log_.emplace_back(l); }), 0);
  EXPECT_THAT(log_, ElementsAre("Using bundled editor: bad signature"));
  auto& j = s2.journal();
  // A cache that did not boot is not attached, yet the service itself is still bound once.
  EXPECT_EQ(std::count(j.begin(), j.end(), "AttachUpdateCache 1.2.3"), 0);
  EXPECT_EQ(std::count(j.begin(), j.end(), "Bind Updates"), 1);
}

TEST_F(StartupTest, SecondInstanceStopsBeforeTouchingAnything) {
  shell_.lock_granted = false;
  EXPECT_EQ(Start(), 0);
  // The exact two entries prove that neither the user-data directory nor any service was reached.
  EXPECT_THAT(shell_.journal(), ElementsAre("SetAppName Zelvaquip", "Lock Zelvaquip"));
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(StartupTest, FatalErrorsExitOneWithoutCleanups) {
  // Takes the three fatal exits in the order RunApp reaches them: the directory, the notes
  // database and the event loop.
  shell_.user_data = Error{"permission denied"};
  EXPECT_EQ(Start(), 1);
  EXPECT_THAT(log_, ElementsAre("permission denied"));

  FakeShell s2;
  FakeServices svc2(s2);
  svc2.notes_result = Error{"database disk image is malformed"};
  log_.clear();
  EXPECT_EQ(RunApp(s2, svc2, settings_, [this](std::string_view l) { log_.emplace_back(l); }), 1);
  EXPECT_THAT(log_, ElementsAre("database disk image is malformed"));
  // A launcher shows no standard error: the user is told in a dialog.
  ASSERT_EQ(s2.message_dialogs.size(), 1u);
  EXPECT_NE(s2.message_dialogs[0].detail.find("database disk image is malformed"),
            std::string::npos);
  // With the failed open as the last entry, neither the vault was created nor CloseNotes called;
  // that clean-up is scheduled only after a successful open.
  EXPECT_EQ(s2.journal().back(), std::string("OpenNotes ") + kDir + "/notes.sqlite");

  FakeShell s3;
  FakeServices svc3(s3);
  s3.run_result = Error{"cannot open display"};
  log_.clear();
  EXPECT_EQ(RunApp(s3, svc3, settings_, [this](std::string_view l) { log_.emplace_back(l); }), 1);
  EXPECT_THAT(log_, ElementsAre("cannot open display"));
  // Here the clean-ups were already scheduled, so "Run" as the last entry shows that a failing
  // loop skips them.
  EXPECT_EQ(s3.journal().back(), "Run");
}

TEST_F(StartupTest, ServicesMissingFromTheBuildAreNeitherBoundNorClosed) {
  services_.with_mirror = services_.with_agents = services_.with_updates = false;
  EXPECT_EQ(Start(), 0);
  auto& j = shell_.journal();
  // The six entries before these are the naming, lock, path and OpenNotes steps. Matching the last
  // six exactly leaves no room for a bind or close of an absent service, while CloseNotes must
  // still run.
  std::vector<std::string> tail(j.end() - 6, j.end());
  EXPECT_THAT(tail, ElementsAre("CreateVault", "Bind Vault", "WhenReady", "Run",
                                "NewWindow Zelva Quip", "CloseNotes"));
}

}  // namespace
}  // namespace zq
