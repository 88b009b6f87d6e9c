/*
 * Runs the publishing side against real folders and reads the results back through the code that
 * consumes them: the archive through ArchiveTree, the manifests through ParseManifest and IsValid,
 * the key file through ReadPrivateKey. Tests that touch the disk each work in a TempDir of their
 * own, so they share no state. Within a test the order matters, because later checks rely on files
 * that earlier calls left behind.
 */
#include "ota/publisher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "ota/bundle.h"
#include "ota/signature.h"
#include "ota/test_support.h"

namespace zq::ota {
namespace {

using namespace testing;
namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(PageAssets, NamesTheModuleScriptAndStyleSheetWithoutLeadingSlash) {
  // The icon link and the classic script are decoys that must not be reported. The two wanted
  // paths start with "./" and "/", so both prefixes have to be stripped.
  std::string html =
      R"(<script type="module" crossorigin src="./assets/index-1.js"></script>)"
      R"(<link rel="stylesheet" href="/assets/index-1.css"><link rel="icon" href="/favicon.svg">)"
      R"(<script src="/classic.js"></script>)";
  EXPECT_EQ(PageAssets(html),
            (std::vector<std::string>{"assets/index-1.js", "assets/index-1.css"}));
}

TEST(Publisher, WritesASignedReleaseTheCacheAccepts) {
  TempDir dir;
  Write(dir.path / "page/index.html", R"(<script type="module" src="/assets/a.js"></script>)");
  Write(dir.path / "page/assets/a.js", "console.log(1)");
  KeyPair keys = GenerateKeyPair();
  PublishOptions options{
      keys.seed, kAppId, {"1.2.3", "1.2.4"}, 3, dir.path / "page", dir.path / "releases",
      {"Faster"}};
  auto sha = Publish(options);
  ASSERT_TRUE(sha) << sha.message();

  auto archive = std::make_shared<const std::string>([&] {
    std::ifstream in(dir.path / "releases/updates" / (sha.value() + ".zip"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  EXPECT_EQ(Digest(*archive), sha.value());
  auto tree = ArchiveTree::Open(archive);
  ASSERT_TRUE(tree) << tree.message();
  EXPECT_EQ(tree.value()->Read("assets/a.js"), "console.log(1)");

  // Both targets share one archive, but the signed message includes the target, so each manifest
  // is checked with a Signer naming its own.
  for (std::string target : {"1.2.3", "1.2.4"}) {
    std::ifstream in(dir.path / "releases/updates" / (target + ".json"));
    auto manifest = ParseManifest(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(IsValid(*manifest, Signer{*DecodePublicKey(keys.public_key), kAppId, target}));
    EXPECT_EQ(manifest->sequence, 3);
  }
  std::ifstream info(dir.path / "releases/release.json");
  EXPECT_EQ(nlohmann::json::parse(info),
            nlohmann::json::parse(
                R"({"targets":["1.2.3","1.2.4"],"assets":["assets/a.js"],"changes":["Faster"]})"));

  // The same build gives the same archive; an equal sequence is refused.
  options.sequence = 4;
  // 4 is above the published 3, so this call passes and leaves 4 published; the next call with the
  // same options is then refused.
  EXPECT_EQ(Publish(options).value(), sha.value());
  EXPECT_FALSE(Publish(options));
}

TEST(Publisher, RefusesLinksAndPagesWithoutIndex) {
  TempDir dir;
  Write(dir.path / "page/assets/a.js", "x");
  EXPECT_EQ(BuildBundle(dir.path / "page").message(), "the page build has no index.html");
  Write(dir.path / "page/index.html", "x");
  // The index now exists, which leaves the link as the reason for the refusal.
  fs::create_symlink("/etc/passwd", dir.path / "page/passwd");
  EXPECT_FALSE(BuildBundle(dir.path / "page"));
}

TEST(PrivateKey, IsWrittenOwnerOnlyOnceAndNeverIntoAGitWorkTree) {
  TempDir dir;
  KeyPair keys = GenerateKeyPair();
  fs::path key = dir.path / "signer.key";
  ASSERT_TRUE(WritePrivateKey(key, keys.seed));
  struct stat st {};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadPrivateKey(key).value(), keys.seed);
  EXPECT_EQ(PublicKeyOf(keys.seed).value(), keys.public_key);
  EXPECT_FALSE(WritePrivateKey(key, keys.seed));  // never overwritten

  // The key goes into a subfolder, so the check has to look for .git in parent folders too.
  fs::create_directories(dir.path / "repo/.git");
  fs::create_directories(dir.path / "repo/keys");
  auto refused = WritePrivateKey(dir.path / "repo/keys/signer.key", keys.seed);
  EXPECT_FALSE(refused);
  // A refusal must leave no file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(dir.path / "repo/keys/signer.key"));
}

}  // namespace
}  // namespace zq::ota
