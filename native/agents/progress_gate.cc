/*
 * Flush turns a pending change into one send and otherwise returns the time to try again; the
 * sink's callback reopens the gate.
 */
#include "agents/progress_gate.h"

namespace zq {

ProgressGate::ProgressGate(ProgressSink* sink, std::string job, std::chrono::milliseconds interval)
    : sink_(sink), job_(std::move(job)), interval_(interval) {}

ProgressGate::Clock::time_point ProgressGate::Flush(Clock::time_point now, std::string_view text) {
  if (!pending_ || sink_ == nullptr) return Clock::time_point::max();
  if (ever_sent_ && now < last_sent_ + interval_) return last_sent_ + interval_;
  // The page still has the previous event: look again after an interval.
  if (in_flight_->load()) return now + interval_;

  pending_ = false;
  ever_sent_ = true;
  last_sent_ = now;
  ++sent_;
  // Raised before Send, because the callback may run inside it; raising it afterwards would block
  // the gate for good.
  in_flight_->store(true);
  sink_->Send(job_, text, [flag = in_flight_] { flag->store(false); });
  return Clock::time_point::max();
}

}  // namespace zq
