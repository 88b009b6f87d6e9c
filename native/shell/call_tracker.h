#pragma once

// The bridge calls in flight, and when a quitting app may end its event loop.
//
// Invariants: in_flight counts calls begun and not yet ended; a quit never
// settles before its grace limit while a hidden page has not answered; once taking()
// is false it never becomes true again; once closed() is true no reply is
// delivered any more (the pages are gone), though calls still end.
//
// Thread-safe. No toolkit: the shell feeds it and asks it.

#include <atomic>
#include <cstdint>
#include <functional>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace zq {

class CallTracker {
 public:
  // A monotonic time in microseconds.
  using Clock = std::function<int64_t()>;

  // At quit, calls are still taken until none has been in flight for this
  // long, up to the grace limit. The quiet time counts from the last call's
  // end, not from the start of the quit: a page that saves in steps is idle
  // between them, and its next step must not find the door shut.
  static constexpr int64_t kQuitSettleMicros = 250'000;
  static constexpr int64_t kQuitGraceMicros = 3'000'000;
  // Once calls are no longer taken and those not started are cancelled, the
  // ones still running get this long to end before the app leaves without
  // them: a call stuck behind a lock must not keep a hidden app alive.
  static constexpr int64_t kFinishWaitMicros = 5'000'000;

  explicit CallTracker(Clock clock);

  bool taking() const { return taking_; }
  void StopTaking() { taking_ = false; }
  bool closed() const { return closed_; }
  void Close() { closed_ = true; }

  void Begin() EXCLUDES(mu_);
  void End() EXCLUDES(mu_);
  bool Idle() const EXCLUDES(mu_);

  // Starts the quiet period of a quit. `pages` is how many pages were told
  // they are hidden and have yet to answer that they have seen it: a page
  // busy when the quit begins may take longer than the quiet period to even
  // start its last save, so the quiet period alone would shut the door on it.
  void BeginQuit(int pages = 0) EXCLUDES(mu_);
  // One of those pages answered (or is gone); its last save, if any, was
  // posted before the answer, so it is already in flight.
  void PageAnswered() EXCLUDES(mu_);
  // True once every page has answered and no call has been in flight for
  // kQuitSettleMicros since the latest of BeginQuit, the last call's end and
  // the last answer; or kQuitGraceMicros after BeginQuit whatever is pending.
  bool QuitSettled() const EXCLUDES(mu_);

  // Starts the bounded wait for the calls still running at the end of a quit.
  void BeginFinish() EXCLUDES(mu_);
  // True once no call is in flight, or kFinishWaitMicros after BeginFinish.
  bool FinishSettled() const EXCLUDES(mu_);
  // Microseconds left of that wait (0 when over).
  int64_t FinishMicrosLeft() const EXCLUDES(mu_);
  int InFlight() const EXCLUDES(mu_);

 private:
  Clock clock_;
  std::atomic<bool> taking_{true};
  std::atomic<bool> closed_{false};
  mutable Mutex mu_;
  int in_flight_ GUARDED_BY(mu_) = 0;
  int64_t last_landed_ GUARDED_BY(mu_) = 0;
  int64_t quit_began_ GUARDED_BY(mu_) = 0;
  int pages_unanswered_ GUARDED_BY(mu_) = 0;
  int64_t finish_began_ GUARDED_BY(mu_) = 0;
};

// The process's monotonic clock, in microseconds.
int64_t MonotonicMicros();

}  // namespace zq
