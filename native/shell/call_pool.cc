#include "shell/call_pool.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace zq {

CallPool::CallPool(int max_threads) : max_threads_(std::max(1, max_threads)) {}

CallPool::~CallPool() {
  Stop();
  std::vector<std::thread> workers;
  {
    MutexLock lock(mu_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

bool CallPool::Submit(Task task) {
  MutexLock lock(mu_);
  if (stopped_) return false;
  queue_.push_back(std::move(task));
  // A waiting worker takes it; otherwise a new one, while the bound allows.
  // Past the bound the task waits for the first worker to come free.
  if (waiting_ < int(queue_.size()) && int(workers_.size()) < max_threads_) {
    try {
      workers_.emplace_back([this] { Work(); });
      return true;
    } catch (const std::system_error&) {
      // The system refused a thread: the workers there are will get to it.
      if (workers_.empty()) {
        queue_.pop_back();
        return false;
      }
    }
  }
  wake_.notify_one();
  return true;
}

void CallPool::Stop() {
  std::deque<Task> dropped;
  {
    MutexLock lock(mu_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (auto& task : dropped) {
    if (task.cancel) task.cancel();
  }
}

bool CallPool::WaitIdle(std::chrono::milliseconds timeout) {
  MutexLock lock(mu_);
  auto until = std::chrono::steady_clock::now() + timeout;
  while (running_ > 0) {
    if (idle_.wait_until(mu_, until) == std::cv_status::timeout) return running_ == 0;
  }
  return true;
}

int CallPool::Threads() const {
  MutexLock lock(mu_);
  return int(workers_.size());
}

int CallPool::Running() const {
  MutexLock lock(mu_);
  return running_;
}

size_t CallPool::Queued() const {
  MutexLock lock(mu_);
  return queue_.size();
}

void CallPool::Work() {
  // Named so the pool's threads can be told apart from the toolkit's.
  pthread_setname_np(pthread_self(), kThreadName);
  mu_.lock();
  for (;;) {
    while (queue_.empty() && !stopped_) {
      ++waiting_;
      wake_.wait(mu_);
      --waiting_;
    }
    if (stopped_) break;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    mu_.unlock();
    task.run();
    task = {};  // whatever the task holds goes before it counts as ended
    mu_.lock();
    --running_;
    idle_.notify_all();
  }
  mu_.unlock();
}

}  // namespace zq
