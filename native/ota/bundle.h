#pragma once

#include <zip.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/file_tree.h"
#include "base/mutex.h"
#include "base/result.h"
#include "base/thread_annotations.h"

namespace zq::ota {

// Every limit exists because the archive and each served file are held
// whole in memory.
inline constexpr size_t kArchiveLimit = 16 * 1024 * 1024;
inline constexpr uint64_t kUnpackedLimit = 64ull * 1024 * 1024;
inline constexpr size_t kEntryLimit = 4096;

// A relative path as a bundle may name it: valid UTF-8, slash-separated,
// without a leading or trailing slash and without empty, "." or ".."
// elements, and without backslashes or control characters that another
// reader could take for separators or ends.
bool IsBundlePath(std::string_view name);

// The page files of an accepted archive, read from its bytes in memory.
//
// Invariants: every entry is a regular file under a valid, unique relative
// path; the declared sizes sum to at most kUnpackedLimit; "index.html" is at
// the root. The libzip handle is not thread-safe, so every use of it holds
// mu_; each Read returns its own decompressed copy.
class ArchiveTree : public FileTree {
 public:
  // Reads the archive's directory and checks every entry. Fails with the
  // ZIP reader's text, "invalid bundle entry", or "bundle has no index.html".
  // The caller has checked the bytes against a signed digest.
  static Result<std::shared_ptr<ArchiveTree>> Open(std::shared_ptr<const std::string> archive);

  ~ArchiveTree() override;
  ArchiveTree(const ArchiveTree&) = delete;
  ArchiveTree& operator=(const ArchiveTree&) = delete;

  std::optional<std::string> Read(std::string_view path) const override;

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint64_t index;
    uint64_t size;
  };
  ArchiveTree(std::shared_ptr<const std::string> archive, zip_t* zip,
              std::map<std::string, Entry, std::less<>> entries);

  std::shared_ptr<const std::string> archive_;  // the bytes zip_ reads
  const std::map<std::string, Entry, std::less<>> entries_;
  mutable Mutex mu_;
  zip_t* const zip_ PT_GUARDED_BY(mu_);
};

}  // namespace zq::ota
