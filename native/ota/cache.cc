/*
 * Moves signed releases from the server into the store and from there to the page being served.
 * Check downloads and stages, Boot picks the newest stored release that verifies and puts a staged
 * one on trial, and Confirm makes that trial permanent. The phases live in the store's rows; the
 * number of this run's trial lives in memory and is set only after the row change is committed.
 * The state sits in a shared object, so a deferred digest verdict can still use it after the Cache
 * is gone.
 */
#include "ota/cache.h"
#include "base/mutex.h"

#include "ota/bundle.h"
#include "ota/digest.h"
#include "ota/pending_tree.h"

namespace zq::ota {

// Only `trial` changes once Open has filled this in, so the mutex guards that field alone.
struct Cache::Shared {
  std::unique_ptr<ReleaseStore> store;
  Signer signer;
  CacheSettings settings;
  mutable Mutex mu;
  int64_t trial GUARDED_BY(mu) = 0;
};

namespace {

constexpr std::string_view kInvalidRelease = "invalid release";

enum class DigestCheck { kNow, kDeferred };

// `verify` of a stored or downloaded release. With kDeferred the digest is
// left to the caller, who must not serve a byte before it matched.
Result<std::shared_ptr<ArchiveTree>> VerifyRelease(const Manifest& manifest, const Signer& signer,
                                                   std::shared_ptr<const std::string> archive,
                                                   DigestCheck digest) {
  // The manifest is validated before its digest is relied on, and the size is bounded before any
  // hashing.
  if (!IsValid(manifest, signer) || archive->size() > kArchiveLimit) {
    return Error{std::string(kInvalidRelease)};
  }
  // With kNow the ZIP reader is reached only by bytes that match the signed digest.
  if (digest == DigestCheck::kNow && Digest(*archive) != manifest.sha256) {
    return Error{std::string(kInvalidRelease)};
  }
  return ArchiveTree::Open(std::move(archive));
}

}  // namespace

Result<std::unique_ptr<Cache>> Cache::Open(const std::string& path, std::string target,
                                           CacheSettings settings,
                                           std::shared_ptr<Fetcher> fetcher) {
  auto store = ReleaseStore::Open(path);
  if (!store) return store.error();
  auto key = DecodePublicKey(settings.public_key);
  if (!key) return Error{"invalid public key"};  // the store closes with it
  auto shared = std::make_shared<Shared>();
  shared->store = std::move(store).value();
  // app_id is copied here, so this must come before `settings` is moved from.
  shared->signer = Signer{*key, settings.app_id, std::move(target)};
  shared->settings = std::move(settings);
  return std::unique_ptr<Cache>(new Cache(std::move(shared), std::move(fetcher)));
}

int64_t Cache::Trial() const {
  MutexLock lock(shared_->mu);
  return shared_->trial;
}

Result<std::shared_ptr<const FileTree>> Cache::Boot(const BootOptions& options) {
  return BootShared(shared_, options);
}

// Static and working on the shared state, so that a deferred mismatch can run it again without a
// Cache. Failing old trials, rejecting bad rows and starting the new trial are committed together.
Result<std::shared_ptr<const FileTree>> Cache::BootShared(const std::shared_ptr<Shared>& state,
                                                          const BootOptions& options) {
  const std::string& target = state->signer.target;
  ReleaseStore::Session session(*state->store);
  if (auto begun = session.Begin(); !begun) return begun.error();
  // A trial left from an earlier run was never confirmed.
  if (auto failed = session.FailTrials(target); !failed) return failed.error();
  const DigestCheck digest = options.fallback ? DigestCheck::kDeferred : DigestCheck::kNow;
  // Each pass either returns or marks one row failed, which takes it out of the candidates, so the
  // loop ends. With 1 ready and 2 staged but damaged, the first pass fails 2 and the second serves
  // 1.
  while (true) {
    auto row = session.NewestCandidate(target);
    if (!row) return row.error();
    if (!row.value()) {
      // Failures recorded on the way must be kept even when no candidate is left.
      if (auto committed = session.Commit(); !committed) return committed.error();
      return std::shared_ptr<const FileTree>();
    }
    ReleaseRow& release = *row.value();
    auto manifest = ParseManifest(release.manifest);
    std::shared_ptr<ArchiveTree> tree;
    std::shared_ptr<const std::string> archive;
    // The row's number must equal the manifest's; otherwise a row relabelled with a higher number
    // could pass an old release off as the newest.
    if (manifest && manifest->sequence == release.seq && release.archive) {
      // Takes the bytes out of the row, so release.archive is spent afterwards. The pointer is
      // kept beside the tree because a deferred boot still has to hash them.
      archive = std::make_shared<const std::string>(std::move(*release.archive));
      auto verified = VerifyRelease(*manifest, state->signer, archive, digest);
      if (verified) tree = std::move(verified).value();
    }
    if (!tree) {
      // Stored data that stopped verifying; the next older candidate may.
      if (auto failed = session.Fail(target, release.seq); !failed) return failed.error();
      continue;
    }
    const bool staged = release.phase == "staged";
    if (staged) {
      if (auto started = session.StartTrial(target, release.seq); !started) return started.error();
    }
    if (auto committed = session.Commit(); !committed) return committed.error();
    // Set only after the commit, so Confirm never acts on a trial the store did not record. A
    // "ready" release leaves the number at 0.
    if (staged) {
      MutexLock lock(state->mu);
      state->trial = release.seq;
    }
    if (digest == DigestCheck::kNow) return std::shared_ptr<const FileTree>(std::move(tree));
    // The decision stands unless the hash disagrees; then the release is
    // marked failed as Boot would have, and Boot runs again with digests
    // checked at once. Nothing else uses the cache before the page that
    // waits for this verdict has loaded.
    auto mismatch = [shared = state, seq = release.seq,
                     log = options.log]() -> std::shared_ptr<const FileTree> {
      auto say = [&](const std::string& text) {
        if (log) log("Using bundled editor: " + text);
      };
      {
        MutexLock lock(shared->mu);
        // Cleared before booting again, because that boot may put an older staged release on
        // trial. The comparison leaves any other trial alone.
        if (shared->trial == seq) shared->trial = 0;
      }
      {
        // The block ends this session before BootShared opens its own on the same store.
        ReleaseStore::Session late(*shared->store);
        if (auto failed = late.Fail(shared->signer.target, seq); !failed) {
          say(failed.message());
          return nullptr;
        }
      }
      // Default options have no fallback, so this boot hashes at once and cannot defer again.
      auto again = BootShared(shared, BootOptions{});
      if (!again) {
        say(again.message());
        return nullptr;
      }
      if (!again.value()) say(std::string(kInvalidRelease));
      return again.value();
    };
    return std::shared_ptr<const FileTree>(std::make_shared<PendingTree>(
        std::move(tree), std::move(archive), manifest->sha256, options.fallback, mismatch));
  }
}

Result<std::string> Cache::Check(const std::string& base, std::stop_token stop) {
  const std::string& target = shared_->signer.target;
  auto bytes = fetcher_->Get(base + target + ".json", kManifestLimit, stop);
  if (!bytes) return bytes.error();
  auto manifest = ParseManifest(bytes.value());
  if (!manifest || !IsValid(*manifest, shared_->signer)) {
    return Error{"invalid update signature or target"};
  }
  int64_t known = 0;
  std::string phase;
  {
    // The session is closed before the download, so none stays open while the network is slow.
    ReleaseStore::Session session(*shared_->store);
    auto newest = session.Newest(target);
    if (!newest) return newest.error();
    if (newest.value()) {
      known = newest.value()->seq;
      phase = newest.value()->phase;
    }
  }
  // Nothing known yet: the embedded page is the floor, so neither it nor an
  // older signed release is fetched.
  const CacheSettings& settings = shared_->settings;
  // With embedded sequence 4, an offered 3 or 4 is "current" and 5 goes on to the download.
  if (known == 0 && (manifest->sha256 == settings.embedded_digest ||
                     manifest->sequence <= settings.embedded_sequence)) {
    return std::string("current");
  }
  if (known < manifest->sequence) {
    // IsValid checked the digest's form, so it is safe in a URL.
    auto archive = fetcher_->Get(base + manifest->sha256 + ".zip", kArchiveLimit, stop);
    if (!archive) return archive.error();
    auto shared_archive = std::make_shared<const std::string>(std::move(archive).value());
    auto verified = VerifyRelease(*manifest, shared_->signer, shared_archive, DigestCheck::kNow);
    if (!verified) return verified.error();
    ReleaseStore::Session session(*shared_->store);
    // The manifest is stored as received, because Boot parses it and checks its signature again.
    if (auto inserted = session.Insert(target, manifest->sequence, bytes.value(), *shared_archive);
        !inserted) {
      return inserted.error();
    }
    return std::string("staged");
  }
  // Here the offer is no newer than the newest row, whose phase decides the answer. A failed row
  // still counts as known, so its release is not downloaded again.
  if (phase == "failed") return std::string("rollback");
  if (phase == "staged") return std::string("staged");
  return std::string("current");
}

Status Cache::Confirm() {
  int64_t trial = this->Trial();
  if (trial == 0) return {};
  const std::string& target = shared_->signer.target;
  ReleaseStore::Session session(*shared_->store);
  if (auto begun = session.Begin(); !begun) return begun.error();
  auto changed = session.MarkReady(target, trial);
  if (!changed) return changed.error();
  // Returning before the delete and the commit keeps the older releases, and the trial number
  // stays set.
  if (changed.value() != 1) return Error{"trial no longer active"};
  if (auto deleted = session.DeleteOlder(target, trial); !deleted) return deleted.error();
  if (auto committed = session.Commit(); !committed) return committed.error();
  MutexLock lock(shared_->mu);
  if (shared_->trial == trial) shared_->trial = 0;
  return {};
}

Result<std::shared_ptr<const FileTree>> Cache::Restart() {
  // Boot would mark the running trial as failed, so it must not start while one is open.
  if (Trial() != 0) return Error{"update already starting", ErrorCode::kBusy};
  auto booted = Boot();
  if (!booted) return booted.error();
  // The trial was 0 before Boot, so a 0 now means that no staged release was started, even if Boot
  // returned a ready one.
  if (Trial() == 0) return Error{"no verified update to start"};
  return booted;
}

}  // namespace zq::ota
