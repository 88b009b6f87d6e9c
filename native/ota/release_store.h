#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "base/result.h"
#include "base/thread_annotations.h"

namespace zq::ota {

// One row of the releases table.
struct ReleaseRow {
  int64_t seq = 0;
  std::string phase;  // "staged", "trial", "ready" or "failed"
  std::string manifest;
  std::optional<std::string> archive;  // none once the release failed
};

// updates.sqlite through its one connection. Every statement is fixed text
// with positional parameters; rows of other targets are never touched
// because every statement names the target. A Session is the exclusive use
// of the connection, so a transaction and the statements in it cannot
// interleave with another thread's.
class ReleaseStore {
 public:
  // Opens (creating when missing) the file, owner-only, and creates the
  // table. No pragmas: the defaults keep the rollback journal, so a crash
  // mid-transaction leaves the previous state.
  static Result<std::unique_ptr<ReleaseStore>> Open(const std::string& path);
  ~ReleaseStore();
  ReleaseStore(const ReleaseStore&) = delete;
  ReleaseStore& operator=(const ReleaseStore&) = delete;

  class Session {
   public:
    explicit Session(ReleaseStore& store) : store_(store), guard_(store.mu_) {}
    ~Session();

    Status Begin();
    Status Commit();
    // Rolls back an open transaction; also done by the destructor.
    void Rollback();

    // The newest row of the target in any phase, seq and phase only.
    Result<std::optional<ReleaseRow>> Newest(const std::string& target);
    // The newest "staged" or "ready" row, with its manifest and archive.
    Result<std::optional<ReleaseRow>> NewestCandidate(const std::string& target);
    Status Insert(const std::string& target, int64_t seq, const std::string& manifest,
                  const std::string& archive);
    // Every "trial" row becomes "failed" and loses its archive.
    Status FailTrials(const std::string& target);
    Status Fail(const std::string& target, int64_t seq);
    Status StartTrial(const std::string& target, int64_t seq);
    // Rows changed: 1 when the trial was still on.
    Result<int64_t> MarkReady(const std::string& target, int64_t seq);
    Status DeleteOlder(const std::string& target, int64_t seq);

   private:
    Status Run(const char* sql, const std::string& target, int64_t seq);
    ReleaseStore& store_;
    std::unique_lock<Mutex> guard_;
    bool open_ = false;
  };

 private:
  explicit ReleaseStore(sqlite3* db) : db_(db) {}
  Error LastError() const;

  Mutex mu_;
  sqlite3* const db_ PT_GUARDED_BY(mu_);
};

}  // namespace zq::ota
