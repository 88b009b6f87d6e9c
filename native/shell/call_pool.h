#pragma once

// The worker threads that run bridge calls: at most a fixed number of them,
// started on demand, so calls still run side by side (a slow write does not
// hold up a read) while a flood of calls waits in a queue instead of
// starting a thread each.
//
// Invariants: Threads() never exceeds the bound; a task that is queued either
// runs once or, when the pool stops first, has its cancel action run once,
// never both; after Stop() nothing new is queued and no queued task starts.
//
// Thread-safe. No toolkit: the shell decides what a task and its cancel do.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace zq {

class CallPool {
 public:
  struct Task {
    std::function<void()> run;     // on a worker
    std::function<void()> cancel;  // instead of run, on the thread that stops the pool
  };

  // Enough for the calls a page keeps in flight at once (saves, reads, a
  // dialog or two, a sync) to overlap; far below the system's thread limit.
  static constexpr int kDefaultMaxThreads = 16;
  static constexpr const char* kThreadName = "zq-call";

  explicit CallPool(int max_threads = kDefaultMaxThreads);
  // Stops the pool and joins its workers; blocks until running tasks end.
  ~CallPool();
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  // Queues a task, starting a worker when every worker is busy and the bound
  // allows. False once the pool has stopped (the task is dropped unrun).
  bool Submit(Task task) EXCLUDES(mu_);

  // Takes no more tasks and cancels those not started, in queue order, on the
  // calling thread. Running tasks go on.
  void Stop() EXCLUDES(mu_);

  // Waits up to `timeout` for running tasks to end; true when none runs.
  bool WaitIdle(std::chrono::milliseconds timeout) EXCLUDES(mu_);

  int Threads() const EXCLUDES(mu_);
  int Running() const EXCLUDES(mu_);
  size_t Queued() const EXCLUDES(mu_);

 private:
  void Work() EXCLUDES(mu_);

  const int max_threads_;
  mutable Mutex mu_;
  std::condition_variable_any wake_;  // a task was queued, or the pool stops
  std::condition_variable_any idle_;  // a task ended
  std::deque<Task> queue_ GUARDED_BY(mu_);
  std::vector<std::thread> workers_ GUARDED_BY(mu_);
  int waiting_ GUARDED_BY(mu_) = 0;  // workers with nothing to do
  int running_ GUARDED_BY(mu_) = 0;
  bool stopped_ GUARDED_BY(mu_) = false;
};

}  // namespace zq
