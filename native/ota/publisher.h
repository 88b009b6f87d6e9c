#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "ota/manifest.h"

namespace zq::ota {

// A signer's key pair: the 32-byte seed stays with the publisher, the
// public key is built into the app (ZQ_UPDATE_PUBLIC_KEY).
struct KeyPair {
  std::string seed;        // secret, 32 bytes
  std::string public_key;  // Base64 of the 32-byte public key
};

KeyPair GenerateKeyPair();
// The public key of a seed; an error unless the seed is 32 bytes.
Result<std::string> PublicKeyOf(const std::string& seed);

// Writes the seed, Base64 on one line, to a new file readable by the owner
// only. Refuses an existing file and any folder inside a Git work tree, so a
// private key never lands in a repository.
Status WritePrivateKey(const std::filesystem::path& path, const std::string& seed);
Result<std::string> ReadPrivateKey(const std::filesystem::path& path);

// The manifest of a release, signed with the seed, as the JSON the cache
// downloads.
std::string SignManifest(const std::string& seed, const std::string& app_id,
                         const std::string& target, int64_t sequence, const std::string& sha256);

// A ZIP of every regular file under dir (sorted, fixed times, so the same
// page gives the same archive). Links and special files are refused.
Result<std::string> BuildBundle(const std::filesystem::path& dir);

// The module script and style sheet a built index.html loads, without their
// leading "/".
std::vector<std::string> PageAssets(const std::string& index_html);

struct PublishOptions {
  std::string seed;
  std::string app_id;
  std::vector<std::string> targets;  // application versions the page is for
  int64_t sequence = 0;
  std::filesystem::path page;      // the page build (index.html at its root)
  std::filesystem::path releases;  // the folder the sync server serves
  std::vector<std::string> changes;
};

// Writes updates/<sha256>.zip, updates/<target>.json for every target and
// release.json ({targets, assets, changes}) under the releases folder, each
// through a temporary file and a rename. Refuses a sequence that is not
// above a target's published one. Returns the archive's digest.
Result<std::string> Publish(const PublishOptions& options);

}  // namespace zq::ota
