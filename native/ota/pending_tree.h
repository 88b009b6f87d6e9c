#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/file_tree.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace zq::ota {

// A bundle whose signed digest is still being checked, so start-up does not
// wait for hashing a whole archive. The hash runs on its own thread from
// construction; every Read waits for its verdict and serves the bundle only
// when the bytes match the signed digest. Otherwise `mismatch` runs once (on
// the hashing thread) and names the page to serve instead (a fully verified
// older release), and when it names none every read is answered by
// `fallback`, the page embedded in the executable. No byte of an unverified
// archive is ever served.
class PendingTree : public FileTree {
 public:
  PendingTree(std::shared_ptr<const FileTree> bundle, std::shared_ptr<const std::string> archive,
              std::string digest, std::shared_ptr<const FileTree> fallback,
              std::function<std::shared_ptr<const FileTree>()> mismatch);
  ~PendingTree() override;
  PendingTree(const PendingTree&) = delete;
  PendingTree& operator=(const PendingTree&) = delete;

  std::optional<std::string> Read(std::string_view path) const override;

  // Waits for the verdict: true when the archive matched its digest.
  bool Verified() const;
  // Waits for the verdict; the tree that answers reads.
  const FileTree* Served() const;

 private:
  enum class Verdict { kPending, kMatch, kMismatch };

  const std::shared_ptr<const FileTree> bundle_;
  const std::shared_ptr<const FileTree> fallback_;
  mutable Mutex mu_;
  mutable std::condition_variable_any decided_;
  Verdict verdict_ GUARDED_BY(mu_) = Verdict::kPending;
  std::shared_ptr<const FileTree> replacement_ GUARDED_BY(mu_);
  std::thread hasher_;
};

}  // namespace zq::ota
