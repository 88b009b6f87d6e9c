#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zq {

// The journal's one file, behind a seam so tests can fail any step. Append
// and Sync are separate so several records may share one flush.
class JournalFile {
 public:
  virtual ~JournalFile() = default;

  // The whole content; empty when the file does not exist yet.
  virtual Result<std::string> ReadAll() = 0;
  // Adds bytes at the end. A failure may leave part of them written.
  virtual Status Append(std::string_view bytes) = 0;
  // Makes every appended byte durable (fdatasync).
  virtual Status Sync() = 0;
  // Replaces the content as one step: a reader sees the old or the new bytes,
  // never a mix, and the new bytes are durable when this returns.
  virtual Status Replace(std::string_view bytes) = 0;
};

// The journal file on disk, owner-only, kept open for appending.
std::unique_ptr<JournalFile> OpenPosixJournalFile(const std::string& path);

}  // namespace zq
