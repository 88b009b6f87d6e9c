/*
 * Runs the update service against a test server, a signed manifest and an on-disk cache, with a
 * recording host in place of the window shell. A test publishes a page archive, opens the cache,
 * starts the service on it and steps through checking, confirming and restarting. The clock is
 * fixed, so whole statuses compare equal, and the server's request counts show which checks went
 * out and which shared an answer.
 */
#include "ota/updates.h"

#include <gtest/gtest.h>

#include "ota/test_support.h"

namespace zq::ota {
namespace {

using namespace testing;

struct RecordingHost : PageHost {
  std::mutex mu;
  std::shared_ptr<const FileTree> files;
  std::vector<uint64_t> reloads;
  void SetPageFiles(std::shared_ptr<const FileTree> f) override {
    std::lock_guard lock(mu);
    files = std::move(f);
  }
  void ReloadPage(const CallContext& context) override {
    std::lock_guard lock(mu);
    reloads.push_back(context.page());
  }
};

class UpdatesTest : public ::testing::Test {
 protected:
  // The manifest has one path and is replaced by each publish, while the archive's path comes from
  // its digest. The same seq therefore gives the same archive path, which lets a test count its
  // downloads.
  void Publish(int64_t seq) {
    std::string archive = PageZip("v" + std::to_string(seq));
    server_.Put(ManifestPath(), signer_.Manifest(seq, archive));
    server_.Put("/updates/" + Digest(archive) + ".zip", archive);
  }
  static std::string ManifestPath() { return "/updates/" + std::string(kTarget) + ".json"; }

  // Each call opens the same database file, so a second cache finds what the first one stored, as
  // a new run would.
  std::shared_ptr<Cache> OpenCache() {
    CacheSettings settings{kAppId, signer_.keys.public_key, "", 0};
    auto cache = Cache::Open((dir_.path / "updates.sqlite").string(), kTarget, settings,
                             std::make_shared<CurlFetcher>(CurlFetcher::Options{true}));
    EXPECT_TRUE(cache);
    return std::shared_ptr<Cache>(std::move(cache).value());
  }

  // The service calls back into the fixture's host and log, so it must be destroyed before the
  // fixture; a local in the test body is.
  std::unique_ptr<Updates> Start(std::shared_ptr<Cache> cache) {
    auto updates = std::make_unique<Updates>(
        host_, [] { return int64_t(1700000000000); },
        [this](std::string_view line) {
          // The background check logs from its own thread.
          std::lock_guard lock(log_mu_);
          log_.emplace_back(line);
        });
    updates->Attach(std::move(cache), kTarget, server_.Base());
    return updates;
  }

  TempDir dir_;
  TestServer server_;
  TestSigner signer_;
  RecordingHost host_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
  // page() gives 7 here; a default CallContext gives 0, which Restart refuses.
  CallContext page_{1, 7, {}};
};

TEST_F(UpdatesTest, WithoutACacheUpdatesAreDisabled) {
  Updates updates(
      host_, [] { return int64_t(1); }, [](std::string_view) {});
  updates.Ready();
  EXPECT_EQ(updates.Status(), UpdateStatus{});
  EXPECT_EQ(updates.Check(), UpdateStatus{});
  EXPECT_EQ(updates.Restart(page_).message(), "no update ready to restart");
}

TEST_F(UpdatesTest, ReadyConfirmsTheTrialAndStatusWaitsForTheBackgroundCheck) {
  Publish(1);
  auto cache = OpenCache();
  // Staged and booted on the cache itself, so seq 1 is already on trial when the service first
  // sees it.
  ASSERT_EQ(cache->Check(server_.Base()).value(), "staged");
  ASSERT_TRUE(cache->Boot());
  ASSERT_EQ(cache->Trial(), 1);
  auto updates = Start(cache);
  EXPECT_EQ(updates->Status(), (UpdateStatus{kTarget, "", 0, true}));
  updates->Ready();
  EXPECT_EQ(cache->Trial(), 0);
  // Ready claims the check before it returns, so this Status blocks until the answer is recorded
  // and needs no sleep.
  EXPECT_EQ(updates->Status(), (UpdateStatus{kTarget, "current", 1700000000000, true}));
  updates->Ready();  // once per page load
  EXPECT_EQ(updates->Status().state, "current");
  EXPECT_EQ(server_.Requests(ManifestPath()), 2);  // the staging check and the one background check
}

TEST_F(UpdatesTest, OverlappingChecksMakeOneRequestAndShareTheAnswer) {
  Publish(1);
  auto updates = Start(OpenCache());
  server_.Hold();
  UpdateStatus first, second;
  std::thread a([&] { first = updates->Check(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::thread b([&] { second = updates->Check(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Returns while the server is still held, because the download runs outside the service's lock.
  // The running check and the page not yet confirmed are each enough for the refusal.
  EXPECT_EQ(updates->Restart(page_).message(), "no update ready to restart");
  server_.Release();
  a.join();
  b.join();
  EXPECT_EQ(first.state, "staged");
  EXPECT_EQ(second, first);
  EXPECT_EQ(server_.Requests(ManifestPath()), 1);
}

TEST_F(UpdatesTest, AFailedCheckNeverHidesAStagedBundle) {
  Publish(1);
  auto updates = Start(OpenCache());
  EXPECT_EQ(updates->Check().state, "staged");
  server_.Put(ManifestPath(), "", 500);
  EXPECT_EQ(updates->Check().state, "staged");
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "OTA check: update HTTP 500");
  // The next run finds it staged without downloading it again.
  Publish(1);
  auto fresh = Start(OpenCache());
  // The new service's own state starts empty, so "staged" has to come from the cache's answer.
  EXPECT_EQ(fresh->Check().state, "staged");
  EXPECT_EQ(server_.Requests("/updates/" + Digest(PageZip("v1")) + ".zip"), 1);
}

TEST_F(UpdatesTest, RestartSwitchesThePageOnlyWhenAStagedBundleWaits) {
  Publish(1);
  auto updates = Start(OpenCache());
  EXPECT_EQ(updates->Check().state, "staged");
  // Not before the page confirmed its start.
  EXPECT_EQ(updates->Restart(page_).message(), "no update ready to restart");
  updates->Ready();
  // Status also waits out the check that Ready started; Restart would refuse while it runs.
  EXPECT_EQ(updates->Status().state, "staged");
  EXPECT_EQ(updates->Restart(CallContext()).message(), "missing editor page");
  ASSERT_TRUE(updates->Restart(page_));
  EXPECT_EQ(host_.reloads, std::vector<uint64_t>{7});
  ASSERT_TRUE(host_.files);
  EXPECT_NE(host_.files->Read("index.html")->find("v1"), std::string::npos);
  EXPECT_EQ(updates->Status().state, "");
  // Restart cleared both the state and the page's confirmation, so a second one is refused on
  // either count.
  EXPECT_EQ(updates->Restart(page_).message(), "no update ready to restart");
  // The reloaded page confirms the new trial.
  updates->Ready();
  EXPECT_EQ(updates->Status().state, "current");
}

}  // namespace
}  // namespace zq::ota
