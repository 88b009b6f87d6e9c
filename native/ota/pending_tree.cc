#include "ota/pending_tree.h"

#include "ota/digest.h"

namespace zq::ota {

PendingTree::PendingTree(std::shared_ptr<const FileTree> bundle,
                         std::shared_ptr<const std::string> archive, std::string digest,
                         std::shared_ptr<const FileTree> fallback, std::function<void()> mismatch)
    : bundle_(std::move(bundle)), fallback_(std::move(fallback)) {
  hasher_ = std::thread([this, archive = std::move(archive), digest = std::move(digest),
                         mismatch = std::move(mismatch)] {
    bool match = Digest(*archive) == digest;
    if (!match && mismatch) mismatch();
    {
      std::lock_guard lock(mu_);
      verdict_ = match ? Verdict::kMatch : Verdict::kMismatch;
    }
    decided_.notify_all();
  });
}

PendingTree::~PendingTree() {
  hasher_.join();
}

bool PendingTree::Verified() const {
  std::unique_lock lock(mu_);
  decided_.wait(lock, [this] { return verdict_ != Verdict::kPending; });
  return verdict_ == Verdict::kMatch;
}

std::optional<std::string> PendingTree::Read(std::string_view path) const {
  if (Verified()) return bundle_->Read(path);
  if (fallback_) return fallback_->Read(path);
  return std::nullopt;
}

}  // namespace zq::ota
