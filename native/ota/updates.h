#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/call_context.h"
#include "app/file_tree.h"
#include "base/mutex.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "ota/cache.h"

namespace zq::ota {

// The service's state as the page receives it.
struct UpdateStatus {
  std::string version;  // empty when updates are disabled
  std::string state;    // "", "current", "staged", "rollback" or "error"
  int64_t checked_at = 0;
  bool can_restart = false;

  bool operator==(const UpdateStatus&) const = default;
};
void to_json(nlohmann::json& j, const UpdateStatus& status);

// What the service needs of the window shell to switch pages.
class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual void SetPageFiles(std::shared_ptr<const FileTree> files) = 0;
  virtual void ReloadPage(const CallContext& context) = 0;
};

// The "Updates" service: confirms the page's start, checks the server (one
// check at a time), keeps the last status and switches to a staged bundle.
//
// Invariants: mu_ guards ready_, last_ and running_; the cache's Check runs
// outside it, so Status and Restart stay answerable during a download.
// "error" never replaces "staged". Restart refuses while a check runs.
class Updates {
 public:
  using Clock = std::function<int64_t()>;  // ms since the epoch
  using Log = std::function<void(std::string_view line)>;

  Updates(PageHost& host, Clock now, Log log);
  // Stops a background download and waits for it.
  ~Updates();
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  // Gives the service its booted cache; until then updates are disabled.
  void Attach(std::shared_ptr<Cache> cache, std::string version, std::string base_url);

  void Ready();
  UpdateStatus Status();
  UpdateStatus Check();
  zq::Status Restart(const CallContext& context);

 private:
  // Marks a check as running.
  std::shared_ptr<std::promise<void>> Claim() REQUIRES(mu_);
  // Runs the claimed check without mu_ and records its answer.
  UpdateStatus Finish(const std::shared_ptr<std::promise<void>>& done) EXCLUDES(mu_);

  std::shared_ptr<Cache> cache_;  // set once before the service is bound
  std::string base_url_;

  PageHost& host_;
  Clock now_;
  Log log_;
  std::stop_source stop_;

  Mutex mu_;
  bool ready_ GUARDED_BY(mu_) = false;
  UpdateStatus last_ GUARDED_BY(mu_);
  std::optional<std::shared_future<void>> running_ GUARDED_BY(mu_);
  std::thread background_ GUARDED_BY(mu_);
};

}  // namespace zq::ota
