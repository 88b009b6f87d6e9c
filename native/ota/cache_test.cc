/*
 * Runs the release cache against a real database file and a test server that offers signed
 * manifests and archives. The fixture publishes releases, opens caches over the same file to
 * imitate new runs, and reads the rows through a database connection of its own. A table of step
 * sequences checks the phase changes with the digest hashed at once and deferred, and a table of
 * bad releases checks that none leaves a row. The remaining tests cover replayed, embedded and
 * foreign releases, restarts, and failures when opening or confirming.
 */
#include "ota/cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ota/bundle.h"
#include "ota/pending_tree.h"
#include "ota/test_support.h"

namespace zq::ota {
namespace {

using namespace testing;

// The fallback given to deferred boots. Its title is the word Served returns for a null tree, so
// both ways of ending on the embedded page compare equal.
struct EmbeddedPage : FileTree {
  std::optional<std::string> Read(std::string_view path) const override {
    if (path == "index.html") return std::string("<title>embedded</title>");
    return std::nullopt;
  }
};

// The embedded digest and sequence are copied into the settings at each OpenCache, so a test must
// set them before it opens the cache.
class CacheTest : public ::testing::Test {
 protected:
  CacheSettings Settings() const {
    CacheSettings settings;
    settings.app_id = kAppId;
    settings.public_key = signer_.keys.public_key;
    settings.embedded_digest = embedded_digest_;
    settings.embedded_sequence = embedded_sequence_;
    return settings;
  }

  // A new run: the cache opened afresh over the same file.
  std::unique_ptr<Cache> OpenCache() {
    auto fetcher = std::make_shared<CurlFetcher>(CurlFetcher::Options{true});
    auto cache = Cache::Open(Path(), kTarget, Settings(), fetcher);
    EXPECT_TRUE(cache) << cache.message();
    return cache ? std::move(cache).value() : nullptr;
  }
  std::string Path() const { return (dir_.path / "updates.sqlite").string(); }

  // The server offers release seq, whose page says "v<seq>".
  void Publish(int64_t seq) {
    // The archive is stored under its digest, where Check looks for it. The manifest has one fixed
    // path per target, so publishing again replaces the offer while earlier archives stay on the
    // server.
    std::string archive = PageZip("v" + std::to_string(seq));
    server_.Put("/updates/" + std::string(kTarget) + ".json", signer_.Manifest(seq, archive));
    server_.Put("/updates/" + Digest(archive) + ".zip", archive);
  }

  // "v<seq>" of the served bundle, or "embedded".
  static std::string Served(const std::shared_ptr<const FileTree>& tree) {
    if (!tree) return "embedded";
    // After a deferred boot this read waits for the digest verdict, so the result is the page
    // finally chosen.
    auto index = tree->Read("index.html");
    if (!index) return "nothing";
    // 7 is the length of "<title>". For "<title>v1</title>" the start lands on "v" and the length
    // comes out as 2.
    auto start = index->find("<title>") + 7;
    return index->substr(start, index->find("</title>") - start);
  }

  // "1:ready 2:failed", rows of the test target by sequence; a row without
  // archive is marked with "-".
  std::string Phases() const {
    // A separate connection sees only what the cache has committed. Without rows the result is the
    // empty string.
    sqlite3* db = nullptr;
    sqlite3_open(Path().c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT seq,phase,archive IS NULL FROM releases WHERE target=? ORDER BY seq",
                       -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, kTarget, -1, SQLITE_STATIC);
    std::ostringstream out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Nothing has been written before the first row, so the separator appears only between rows.
      if (out.tellp() > 0) out << ' ';
      out << sqlite3_column_int64(stmt, 0) << ':' << sqlite3_column_text(stmt, 1)
          << (sqlite3_column_int(stmt, 2) ? "-" : "");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out.str();
  }

  // Alters one byte of a stored page file, keeping the ZIP readable.
  void Corrupt(int64_t seq) {
    sqlite3* db = nullptr;
    sqlite3_open(Path().c_str(), &db);
    // SQLite counts from 1: bytes 1 to 40 stay, byte 41 becomes X and the rest follows from 42, so
    // the length and every ZIP offset are unchanged. A local ZIP header has 30 bytes plus the
    // name, so with "index.html" first and no extra field byte 41 is the first byte of its data.
    // The cast turns the joined text back into a blob.
    sqlite3_exec(db,
                 ("UPDATE releases SET archive=CAST(substr(archive,1,40)||'X'||substr(archive,42) "
                  "AS BLOB) WHERE seq=" +
                  std::to_string(seq))
                     .c_str(),
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  TempDir dir_;
  TestServer server_;
  TestSigner signer_;
  std::string embedded_digest_;
  int64_t embedded_sequence_ = 0;
};

// One step of a run of the cache: "publish" (the server offers seq),
// "check", "boot" (a new run: reopen and boot), "confirm", "corrupt" (a
// byte of the stored archive of seq changes) and "phases" (the table).
struct Step {
  std::string op;
  // Read by "publish" and "corrupt" only; the other steps leave it at 0.
  int64_t seq = 0;
  std::string expect = "";  // answer, served page or error text; "" for success
};

struct Journey {
  std::string name;
  std::vector<Step> steps;
};

// The parameter says whether Boot gets a fallback, and so whether it defers the digest.
class CacheJourney : public CacheTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CacheJourney, FollowsThePhases) {
  const bool deferred = GetParam();
  // The same expectations hold in both modes. In the second journey, booting 2 puts it on trial;
  // the next boot finds that trial unconfirmed, fails it and serves 1, which gives "1:ready
  // 2:failed-". The check after it answers "rollback" because the server still offers 2.
  const std::vector<Journey> journeys = {
      {"staged, trial, ready",
       {{"publish", 1},
        {"check", 0, "staged"},
        {"phases", 0, "1:staged"},
        {"check", 0, "staged"},
        {"boot", 0, "v1"},
        {"phases", 0, "1:trial"},
        {"confirm"},
        {"phases", 0, "1:ready"},
        {"boot", 0, "v1"},
        {"check", 0, "current"},
        {"phases", 0, "1:ready"}}},
      {"an unconfirmed trial fails and the ready one is served",
       {{"publish", 1},
        {"check", 0, "staged"},
        {"boot", 0, "v1"},
        {"confirm"},
        {"publish", 2},
        {"check", 0, "staged"},
        {"boot", 0, "v2"},
        {"boot", 0, "v1"},
        {"phases", 0, "1:ready 2:failed-"},
        {"check", 0, "rollback"},
        {"phases", 0, "1:ready 2:failed-"}}},
      {"a first trial never confirmed falls back to the embedded page",
       {{"publish", 1},
        {"check", 0, "staged"},
        {"boot", 0, "v1"},
        {"boot", 0, "embedded"},
        {"phases", 0, "1:failed-"},
        {"check", 0, "rollback"}}},
      {"a confirmed newer release drops every older row",
       {{"publish", 3},
        {"check", 0, "staged"},
        {"boot", 0, "v3"},
        {"boot", 0, "embedded"},
        {"publish", 5},
        {"check", 0, "staged"},
        {"boot", 0, "v5"},
        {"confirm"},
        {"phases", 0, "5:ready"}}},
      {"stored data that stops verifying is failed",
       {{"publish", 1},
        {"check", 0, "staged"},
        {"boot", 0, "v1"},
        {"confirm"},
        {"publish", 2},
        {"check", 0, "staged"},
        {"corrupt", 2},
        {"boot", 0, "v1"},
        {"phases", 0, "1:ready 2:failed-"},
        {"boot", 0, "v1"},
        {"corrupt", 1},
        {"boot", 0, "embedded"},
        {"phases", 0, "1:failed- 2:failed-"}}},
      {"confirm without a trial does nothing",
       {{"boot", 0, "embedded"}, {"confirm"}, {"phases", 0, ""}}},
  };
  for (const Journey& journey : journeys) {
    SCOPED_TRACE(journey.name);
    // Each journey starts without rows. The cache of the previous one was destroyed at the end of
    // its iteration, so the file is no longer in use.
    std::filesystem::remove(Path());
    std::unique_ptr<Cache> cache = OpenCache();
    auto embedded = std::make_shared<EmbeddedPage>();
    for (size_t i = 0; i < journey.steps.size(); ++i) {
      const Step& step = journey.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1) + " " + step.op);
      const std::string& expect = step.expect;
      if (step.op == "publish") {
        Publish(step.seq);
      } else if (step.op == "check") {
        auto answer = cache->Check(server_.Base());
        // A failed check compares its message, so an unexpected error shows up in the output as
        // text.
        EXPECT_EQ(answer ? answer.value() : answer.message(), expect);
      } else if (step.op == "boot") {
        // The new cache starts with no trial in memory, so only the stored rows carry over, as
        // they would between two runs.
        cache = OpenCache();
        BootOptions options;
        if (deferred) options.fallback = embedded;
        auto booted = cache->Boot(options);
        ASSERT_TRUE(booted) << booted.message();
        std::string served = Served(booted.value());
        EXPECT_EQ(served, expect);
        // Deferred or not, the run serves the same page and leaves the same
        // rows; reading the page above waited for a deferred verdict.
        if (booted.value()) {
          // Shows that the intended path was taken. In deferred mode even a damaged release comes
          // back as a PendingTree first: after "corrupt" 2 its reads give v1, and after "corrupt"
          // 1 they give the fallback. A null tree has no type to check.
          EXPECT_EQ(deferred, dynamic_cast<const PendingTree*>(booted.value().get()) != nullptr);
        }
      } else if (step.op == "confirm") {
        auto confirmed = cache->Confirm();
        EXPECT_EQ(confirmed ? "" : confirmed.message(), expect);
      } else if (step.op == "corrupt") {
        Corrupt(step.seq);
      } else if (step.op == "phases") {
        EXPECT_EQ(Phases(), expect);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BootHashing, CacheJourney, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Deferred" : "AtOnce"; });

// Every release the server may send that must not be installed. Each is
// refused without writing a row, and the embedded page stays.
TEST_F(CacheTest, RefusesBadReleasesAndKeepsTheEmbeddedPage) {
  // Has a key pair of its own, so its manifest is well formed and correctly signed, but not by the
  // key the cache was given.
  TestSigner stranger;
  const std::string good = PageZip("v9");
  auto manifest = [&](const std::string& archive, int64_t seq = 9) {
    return signer_.Manifest(seq, archive);
  };
  // Replaces one field of a finished manifest without signing it again.
  auto with = [](std::string manifest, const std::string& key, const std::string& value) {
    auto json = nlohmann::json::parse(manifest);
    json[key] = value;
    return json.dump();
  };
  // The record that ends a ZIP takes at least 22 bytes, so cutting 10 breaks it. Under the
  // manifest of the whole archive the digest disagrees; under a manifest of its own the digest
  // matches and the ZIP reader has to refuse it.
  std::string truncated = good.substr(0, good.size() - 10);
  std::string trailing_lf_signature = [&] {
    // Signed over the message with a line feed at its end.
    auto signed_json =
        SignManifest(signer_.keys.seed, std::string(kAppId), kTarget, 9, Digest(good) + "\n");
    return with(manifest(good), "signature",
                nlohmann::json::parse(signed_json)["signature"].get<std::string>());
  }();
  // An Ed25519 signature has 64 bytes. The first 63 of a genuine one are encoded afresh, so the
  // Base64 is valid and only the length is wrong.
  std::string short_signature = [&] {
    auto json = nlohmann::json::parse(manifest(good));
    auto sig = DecodeBase64(json["signature"].get<std::string>()).value();
    return with(manifest(good), "signature", EncodeBase64(sig.substr(0, 63)));
  }();
  std::vector<ZipEntry> many;
  // 4100 files and index.html make 4101 entries, over the limit of 4096.
  for (int i = 0; i < 4100; ++i) many.push_back({"f" + std::to_string(i), "x"});
  many.push_back({"index.html", "x"});
  // Five times 14 MiB is 70 MiB, over the 64 MiB allowed unpacked, while the compressed archive
  // has to stay below 16 MiB to get as far as that check.
  const std::string big = ZeroZip(5, 14 * 1024 * 1024);
  std::string padded = manifest(good);
  // Spaces before the closing brace leave the JSON values alone, so only the size can be the cause
  // of the refusal. A manifest of 300 bytes would get 3797 spaces.
  padded.insert(padded.size() - 1, 4097 - padded.size(), ' ');

  // An empty manifest stands for one correctly signed over `archive`, so that only the archive is
  // at fault. An empty error accepts any failure text.
  struct Case {
    std::string name;
    std::string manifest;
    std::string archive;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"wrong key", stranger.Manifest(9, good), good, "invalid update signature or target"},
      {"signature over a trailing line feed", trailing_lf_signature, good,
       "invalid update signature or target"},
      {"signature of 63 bytes", short_signature, good, "invalid update signature or target"},
      {"another target", signer_.Manifest(9, good, "1.2.4"), good,
       "invalid update signature or target"},
      {"sequence 0", manifest(good, 0), good, "invalid update signature or target"},
      {"upper-case digest",
       SignManifest(signer_.keys.seed, kAppId, kTarget, 9,
                    [&] {
                      std::string d = Digest(good);
                      for (char& c : d) c = char(toupper(c));
                      return d;
                    }()),
       good, "invalid update signature or target"},
      {"digest that is a path",
       SignManifest(signer_.keys.seed, kAppId, kTarget, 9, "../../" + Digest(good).substr(6)), good,
       "invalid update signature or target"},
      {"not JSON", "{\"target\":", good, "invalid update signature or target"},
      {"manifest of 4097 bytes", padded, good, "oversized update"},
      {"truncated download", manifest(good), truncated, "invalid release"},
      {"truncated archive, signed", manifest(truncated), truncated, ""},
      {"zip-slip entry", "", MakeZip({{"index.html", "x"}, {"../evil.js", "x"}}),
       "invalid bundle entry"},
      {"absolute entry", "", MakeZip({{"index.html", "x"}, {"/etc/evil", "x"}}),
       "invalid bundle entry"},
      {"backslash entry", "", MakeZip({{"index.html", "x"}, {"..\\evil", "x"}}),
       "invalid bundle entry"},
      {"empty element", "", MakeZip({{"index.html", "x"}, {"assets//a.js", "x"}}),
       "invalid bundle entry"},
      // The ZIP reader refuses these two itself, with texts of its own.
      {"not UTF-8", "", MakeZip({{"index.html", "x"}, {"a\xff.js", "x"}}), ""},
      {"symbolic link", "", MakeZip({{"index.html", "x"}, {"link", "/etc/passwd", S_IFLNK | 0777}}),
       "invalid bundle entry"},
      {"directory entry", "", MakeZip({{"assets/", "", S_IFDIR | 0755}, {"index.html", "x"}}),
       "invalid bundle entry"},
      {"duplicate names", "", MakeZip({{"index.html", "x"}, {"index.html", "<script>"}}), ""},
      {"too many entries", "", MakeZip(many), "invalid bundle entry"},
      {"70 MiB unpacked", "", big, "invalid bundle entry"},
      {"no index.html", "", MakeZip({{"main.html", "x"}}), "bundle has no index.html"},
      {"index.html only in a folder", "", MakeZip({{"www/index.html", "x"}}),
       "bundle has no index.html"},
      {"archive over 16 MiB", "", std::string(16 * 1024 * 1024 + 1, 'z'), "oversized update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path());
    std::string m = c.manifest.empty() ? manifest(c.archive) : c.manifest;
    server_.Put("/updates/" + std::string(kTarget) + ".json", m);
    auto parsed = ParseManifest(m);
    // The archive goes where the manifest points, even if its own digest differs, as in the
    // truncated download. If the manifest cannot be parsed, Check stops before asking for an
    // archive.
    server_.Put("/updates/" + (parsed ? parsed->sha256 : Digest(c.archive)) + ".zip", c.archive);
    auto cache = OpenCache();
    auto answer = cache->Check(server_.Base());
    ASSERT_FALSE(answer) << answer.value();
    if (!c.error.empty()) {
      EXPECT_EQ(answer.message(), c.error);
    }
    // The refusal must come before the insert; a row left here could become a candidate for the
    // boot below.
    EXPECT_EQ(Phases(), "");
    auto booted = cache->Boot();
    ASSERT_TRUE(booted);
    EXPECT_EQ(booted.value(), nullptr);
  }
}

TEST_F(CacheTest, NeverStagesAnOlderRelease) {
  Publish(5);
  auto cache = OpenCache();
  ASSERT_EQ(cache->Check(server_.Base()).value(), "staged");
  ASSERT_TRUE(cache->Boot());
  ASSERT_TRUE(cache->Confirm());
  // A correctly signed, older release replayed by the server.
  std::string old = PageZip("v3");
  server_.Put("/updates/" + std::string(kTarget) + ".json", signer_.Manifest(3, old));
  server_.Put("/updates/" + Digest(old) + ".zip", old);
  EXPECT_EQ(cache->Check(server_.Base()).value(), "current");
  // The comparison with the known sequence 5 settles the answer before any download.
  EXPECT_EQ(server_.Requests("/updates/" + Digest(old) + ".zip"), 0);
  EXPECT_EQ(Phases(), "5:ready");
}

TEST_F(CacheTest, TheEmbeddedReleaseIsNeitherFetchedNorUndercut) {
  std::string embedded = PageZip("v4");
  // The first case matches the embedded release in digest and sequence, the second is older by
  // sequence alone, and the third is newer and costs one download.
  embedded_digest_ = Digest(embedded);
  embedded_sequence_ = 4;
  struct Case {
    int64_t seq;
    std::string archive;
    std::string answer;
    int downloads;
  };
  for (const Case& c : std::vector<Case>{{4, embedded, "current", 0},
                                         {3, PageZip("v3"), "current", 0},
                                         {5, PageZip("v5"), "staged", 1}}) {
    SCOPED_TRACE(c.seq);
    // The embedded floor counts only while no release is known, so every case needs an empty
    // store. The download counts do not mix, because each archive has a path of its own.
    std::filesystem::remove(Path());
    server_.Put("/updates/" + std::string(kTarget) + ".json", signer_.Manifest(c.seq, c.archive));
    server_.Put("/updates/" + Digest(c.archive) + ".zip", c.archive);
    auto cache = OpenCache();
    EXPECT_EQ(cache->Check(server_.Base()).value(), c.answer);
    EXPECT_EQ(server_.Requests("/updates/" + Digest(c.archive) + ".zip"), c.downloads);
  }
}

TEST_F(CacheTest, AManifestOfExactly4096BytesIsRead) {
  std::string archive = PageZip("v1");
  std::string m = signer_.Manifest(1, archive);
  // The counterpart of the refused manifest of 4097 bytes: the limit itself is still allowed.
  m.insert(m.size() - 1, 4096 - m.size(), ' ');
  server_.Put("/updates/" + std::string(kTarget) + ".json", m);
  server_.Put("/updates/" + Digest(archive) + ".zip", archive);
  EXPECT_EQ(OpenCache()->Check(server_.Base()).value(), "staged");
}

TEST_F(CacheTest, AServerErrorIsReportedWithItsStatus) {
  // Nothing was published, so the server has no manifest to give.
  auto answer = OpenCache()->Check(server_.Base());
  EXPECT_EQ(answer.message(), "update HTTP 404");
}

TEST_F(CacheTest, RestartStartsOnlyANewlyStagedRelease) {
  Publish(1);
  auto cache = OpenCache();
  // Nothing is stored yet: Boot succeeds with the embedded page, but no trial begins.
  EXPECT_EQ(cache->Restart().message(), "no verified update to start");
  ASSERT_EQ(cache->Check(server_.Base()).value(), "staged");
  auto files = cache->Restart();
  ASSERT_TRUE(files) << files.message();
  EXPECT_EQ(Served(files.value()), "v1");
  // Release 1 is still on trial, and a second boot would have failed it.
  EXPECT_EQ(cache->Restart().message(), "update already starting");
  ASSERT_TRUE(cache->Confirm());
  // Release 1 is ready now, so Boot can serve it, but it starts no trial and does not count as an
  // update.
  EXPECT_EQ(cache->Restart().message(), "no verified update to start");
}

TEST_F(CacheTest, ConfirmFailsWhenTheTrialRowIsGone) {
  Publish(1);
  auto cache = OpenCache();
  ASSERT_EQ(cache->Check(server_.Base()).value(), "staged");
  ASSERT_TRUE(cache->Boot());
  sqlite3* db = nullptr;
  sqlite3_open(Path().c_str(), &db);
  // Removes the row through another connection, so the cache still believes that release 1 is on
  // trial.
  sqlite3_exec(db, "DELETE FROM releases", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(cache->Confirm().message(), "trial no longer active");
  // Confirm returned before its last step, so the number in memory is unchanged.
  EXPECT_EQ(cache->Trial(), 1);
}

TEST_F(CacheTest, OpenRefusesAKeyThatIsNot32Bytes) {
  // "AAAA" decodes to 3 bytes, and the next two keys miss the length by one on either side. The
  // last is the right key with a line feed after it.
  for (std::string key : std::vector<std::string>{"", "AAAA", EncodeBase64(std::string(31, 'k')),
                                                  EncodeBase64(std::string(33, 'k')),
                                                  signer_.keys.public_key + "\n"}) {
    CacheSettings settings = Settings();
    settings.public_key = key;
    // Opening makes no request, so no fetcher is needed.
    auto cache = Cache::Open(Path(), kTarget, settings, nullptr);
    EXPECT_EQ(cache ? "" : cache.message(), "invalid public key") << key;
  }
}

TEST_F(CacheTest, RowsOfOtherTargetsAreLeftAlone) {
  Publish(1);
  auto cache = OpenCache();
  ASSERT_EQ(cache->Check(server_.Base()).value(), "staged");
  ASSERT_TRUE(cache->Boot());
  ASSERT_TRUE(cache->Confirm());
  auto other = Cache::Open(Path(), "2.0.0", Settings(), nullptr);
  ASSERT_TRUE(other);
  // Boot also fails leftover trials, but only those of its own target, so the ready row of the
  // first target must survive it.
  auto booted = other.value()->Boot();
  ASSERT_TRUE(booted);
  EXPECT_EQ(booted.value(), nullptr);
  EXPECT_EQ(Phases(), "1:ready");
}

TEST_F(CacheTest, ACorruptFileFailsToOpenWithTheDatabasesText) {
  { std::ofstream(Path()) << std::string(8192, 'x'); }
  // The temporary stream above is already destroyed, so its bytes are in the file. They do not
  // begin with SQLite's file header, and the expected text is SQLite's own.
  auto cache = Cache::Open(Path(), kTarget, Settings(), nullptr);
  ASSERT_FALSE(cache);
  EXPECT_EQ(cache.message(), "file is not a database");
}

}  // namespace
}  // namespace zq::ota
