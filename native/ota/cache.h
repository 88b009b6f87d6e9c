#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/file_tree.h"
#include "base/result.h"
#include "ota/fetcher.h"
#include "ota/manifest.h"
#include "ota/release_store.h"

namespace zq::ota {

// What the cache trusts, fixed by the build.
struct CacheSettings {
  std::string app_id;
  std::string public_key;  // Base64 of the Ed25519 key that signs manifests
  // The release embedded in the executable: its digest (so a fresh install
  // does not download the page it has) and its sequence (so an older signed
  // release can never replace it). Empty and 0 when unknown.
  std::string embedded_digest;
  int64_t embedded_sequence = 0;
};

// How Boot checks a stored archive against its signed digest.
struct BootOptions {
  // When set, Boot checks signature and archive structure at once and hashes
  // the archive on a thread of its own; until the digest matches nothing of
  // the bundle is served. On a mismatch the release is marked failed and
  // Boot runs again, checking digests at once, so the run serves what a
  // Boot that hashed first would have chosen: an older verified release, or
  // `fallback` (the embedded page). Without a fallback the digest is checked
  // before Boot returns.
  std::shared_ptr<const FileTree> fallback;
  std::function<void(std::string_view line)> log;
};

// The cache of signed page bundles in updates.sqlite for one target (the
// application version).
//
// A release goes absent → "staged" (Check) → "trial" (Boot or Restart) →
// "ready" (Confirm); a trial the next Boot finds unconfirmed, and any stored
// release that no longer verifies, becomes "failed" and keeps its row
// without archive, so the same sequence is never fetched again. Nothing
// older than the newest known release (or the embedded one) is ever staged.
//
// Threads: Check may overlap Confirm; they meet only in the store, which
// serialises statements. Boot and Restart are never called concurrently
// with each other (start-up, and the service's lock).
class Cache {
 public:
  static Result<std::unique_ptr<Cache>> Open(const std::string& path, std::string target,
                                             CacheSettings settings,
                                             std::shared_ptr<Fetcher> fetcher);

  // The page to serve: the newest verified "staged" or "ready" release, or
  // null for the embedded page. A staged one goes on trial.
  Result<std::shared_ptr<const FileTree>> Boot(const BootOptions& options = {});

  // Asks the server for the target's manifest under base (ending in "/")
  // and stages a newer release: "current", "staged" or "rollback".
  Result<std::string> Check(const std::string& base, std::stop_token stop = {});

  // The page started: the release on trial becomes "ready" and older rows
  // of the target go. Nothing to do without a trial.
  Status Confirm();

  // Boots a newly staged release in a running app (digest checked before it
  // returns).
  Result<std::shared_ptr<const FileTree>> Restart();

  // The sequence on trial in this run, 0 for none.
  int64_t Trial() const;

 private:
  struct Shared;
  static Result<std::shared_ptr<const FileTree>> BootShared(const std::shared_ptr<Shared>& state,
                                                            const BootOptions& options);
  Cache(std::shared_ptr<Shared> shared, std::shared_ptr<Fetcher> fetcher)
      : shared_(std::move(shared)), fetcher_(std::move(fetcher)) {}

  std::shared_ptr<Shared> shared_;  // also held by a pending boot's hasher
  std::shared_ptr<Fetcher> fetcher_;
};

}  // namespace zq::ota
