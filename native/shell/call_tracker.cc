/*
 * Counts calls in flight and decides, from an injected clock, when a quitting app may stop
 * waiting. Methods that need the time read it before taking the lock, so the clock callback never
 * runs under it.
 */
#include "shell/call_tracker.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zq {

CallTracker::CallTracker(Clock clock) : clock_(std::move(clock)) {}

void CallTracker::Begin() {
  MutexLock lock(mu_);
  ++in_flight_;
}

void CallTracker::End() {
  int64_t now = clock_();
  MutexLock lock(mu_);
  --in_flight_;
  last_landed_ = now;
}

bool CallTracker::Idle() const {
  MutexLock lock(mu_);
  return in_flight_ == 0;
}

void CallTracker::BeginQuit(int pages) {
  int64_t now = clock_();
  MutexLock lock(mu_);
  quit_began_ = now;
  pages_unanswered_ = pages;
}

void CallTracker::PageAnswered() {
  int64_t now = clock_();
  MutexLock lock(mu_);
  // A surplus answer must not take the count below zero, where it would not equal 0 and would hold
  // the quit to its grace limit.
  if (pages_unanswered_ > 0) --pages_unanswered_;
  // Another thread may have recorded a later time since now was read; max keeps the quiet period
  // from starting earlier.
  last_landed_ = std::max(last_landed_, now);
}

bool CallTracker::QuitSettled() const {
  int64_t now = clock_();
  MutexLock lock(mu_);
  if (now - quit_began_ >= kQuitGraceMicros) return true;
  // With a quit at 0 and the last end at 200 ms, this settles at 450 ms, not 250.
  int64_t quiet_since = std::max(quit_began_, last_landed_);
  return pages_unanswered_ == 0 && in_flight_ == 0 && now - quiet_since >= kQuitSettleMicros;
}

void CallTracker::BeginFinish() {
  int64_t now = clock_();
  MutexLock lock(mu_);
  finish_began_ = now;
}

bool CallTracker::FinishSettled() const {
  return InFlight() == 0 || FinishMicrosLeft() == 0;
}

int64_t CallTracker::FinishMicrosLeft() const {
  int64_t now = clock_();
  MutexLock lock(mu_);
  return std::max<int64_t>(0, finish_began_ + kFinishWaitMicros - now);
}

int CallTracker::InFlight() const {
  MutexLock lock(mu_);
  return in_flight_;
}

int64_t MonotonicMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace zq
