#include "ota/updates.h"

namespace zq::ota {

void to_json(nlohmann::json& j, const UpdateStatus& status) {
  j = nlohmann::json{{"version", status.version},
                     {"state", status.state},
                     {"checkedAt", status.checked_at},
                     {"canRestart", status.can_restart}};
}

Updates::Updates(PageHost& host, Clock now, Log log)
    : host_(host), now_(std::move(now)), log_(std::move(log)) {}

Updates::~Updates() {
  stop_.request_stop();
  std::thread background;
  {
    MutexLock lock(mu_);
    background = std::move(background_);
  }
  if (background.joinable()) background.join();
}

void Updates::Attach(std::shared_ptr<Cache> cache, std::string version, std::string base_url) {
  cache_ = std::move(cache);
  base_url_ = std::move(base_url);
  MutexLock lock(mu_);
  last_ = UpdateStatus{std::move(version), "", 0, true};
}

void Updates::Ready() {
  if (!cache_) return;
  std::thread previous;
  {
    MutexLock lock(mu_);
    if (ready_) return;
    if (auto confirmed = cache_->Confirm(); !confirmed) {
      // Stays unready: no background check, no restart; the next page load
      // tries again.
      log_("OTA confirm: " + confirmed.message());
      return;
    }
    ready_ = true;
    // Claimed here, so a Status right after Ready waits for this check.
    auto done = running_ ? nullptr : Claim();
    previous = std::move(background_);
    if (done) background_ = std::thread([this, done] { (void)Finish(done); });
  }
  // The check of an earlier page load has ended or ends on its own; joined
  // outside the lock it may still need.
  if (previous.joinable()) previous.join();
}

std::shared_ptr<std::promise<void>> Updates::Claim() {
  auto done = std::make_shared<std::promise<void>>();
  running_ = done->get_future().share();
  return done;
}

UpdateStatus Updates::Check() {
  if (!cache_) return UpdateStatus{};
  std::shared_ptr<std::promise<void>> done;
  {
    MutexLock lock(mu_);
    if (!running_) done = Claim();
  }
  // A check already running answers for this one too.
  if (!done) return Status();
  return Finish(done);
}

UpdateStatus Updates::Finish(const std::shared_ptr<std::promise<void>>& done) {
  auto answer = cache_->Check(base_url_, stop_.get_token());
  MutexLock lock(mu_);
  if (!answer) {
    log_("OTA check: " + answer.message());
    if (last_.state != "staged") last_.state = "error";
  } else {
    last_.state = answer.value();
    last_.checked_at = now_();
  }
  done->set_value();
  running_.reset();
  return last_;
}

UpdateStatus Updates::Status() {
  std::optional<std::shared_future<void>> running;
  {
    MutexLock lock(mu_);
    running = running_;
  }
  if (running) running->wait();
  MutexLock lock(mu_);
  return last_;
}

zq::Status Updates::Restart(const CallContext& context) {
  if (context.page() == 0) return Error{"missing editor page", ErrorCode::kInvalidArgument};
  MutexLock lock(mu_);
  if (!cache_ || !ready_ || running_ || last_.state != "staged") {
    return Error{"no update ready to restart"};
  }
  auto files = cache_->Restart();
  if (!files) return files.error();
  ready_ = false;
  last_.state.clear();
  host_.SetPageFiles(std::move(files).value());
  host_.ReloadPage(context);
  return {};
}

}  // namespace zq::ota
