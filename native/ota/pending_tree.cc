#include "ota/pending_tree.h"

#include "ota/digest.h"

namespace zq::ota {

PendingTree::PendingTree(std::shared_ptr<const FileTree> bundle,
                         std::shared_ptr<const std::string> archive, std::string digest,
                         std::shared_ptr<const FileTree> fallback,
                         std::function<std::shared_ptr<const FileTree>()> mismatch)
    : bundle_(std::move(bundle)), fallback_(std::move(fallback)) {
  hasher_ = std::thread([this, archive = std::move(archive), digest = std::move(digest),
                         mismatch = std::move(mismatch)] {
    bool match = Digest(*archive) == digest;
    std::shared_ptr<const FileTree> replacement;
    if (!match && mismatch) replacement = mismatch();
    {
      MutexLock lock(mu_);
      verdict_ = match ? Verdict::kMatch : Verdict::kMismatch;
      replacement_ = std::move(replacement);
    }
    decided_.notify_all();
  });
}

PendingTree::~PendingTree() {
  hasher_.join();
}

bool PendingTree::Verified() const {
  std::unique_lock<Mutex> lock(mu_);
  mu_.AssertHeld();
  while (verdict_ == Verdict::kPending) decided_.wait(lock);
  return verdict_ == Verdict::kMatch;
}

const FileTree* PendingTree::Served() const {
  std::unique_lock<Mutex> lock(mu_);
  mu_.AssertHeld();
  while (verdict_ == Verdict::kPending) decided_.wait(lock);
  if (verdict_ == Verdict::kMatch) return bundle_.get();
  return replacement_ ? replacement_.get() : fallback_.get();
}

std::optional<std::string> PendingTree::Read(std::string_view path) const {
  const FileTree* served = Served();
  if (served == nullptr) return std::nullopt;
  return served->Read(path);
}

}  // namespace zq::ota
