#pragma once

// Coalesces one run's progress for the page. Invariants: at most one event
// per interval; never a second event while the page has not taken the
// previous one; text that arrives in between is not lost but sent, newest
// only, when both allow.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "agents/progress_sink.h"

namespace zq {

class ProgressGate {
 public:
  using Clock = std::chrono::steady_clock;

  // A null sink drops everything.
  ProgressGate(ProgressSink* sink, std::string job, std::chrono::milliseconds interval);

  // The run has newer text than the page.
  void MarkChanged() { pending_ = true; }

  // Sends `text` when something is pending and both the interval and the page
  // allow. Returns when to call again: Clock::time_point::max() when nothing
  // is pending.
  Clock::time_point Flush(Clock::time_point now, std::string_view text);

  int64_t sent() const { return sent_; }

 private:
  ProgressSink* sink_;
  std::string job_;
  std::chrono::milliseconds interval_;
  bool pending_ = false;
  bool ever_sent_ = false;
  Clock::time_point last_sent_;
  int64_t sent_ = 0;
  // Shared with the sink's callback, which may run after the gate is gone.
  std::shared_ptr<std::atomic<bool>> in_flight_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zq
