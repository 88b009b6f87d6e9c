#include "shell/main_thread.h"

#include <glib.h>

#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace zq {
namespace {

// Work handed to the main thread, run in the order posted. Whatever is
// posted before the main thread gets to it runs in that one turn of the
// loop: a burst of calls finishing together wakes the loop once, not once
// per reply.
//
// Invariant: scheduled_ is true exactly while a drain is queued on the main
// context and has not yet taken the tasks.
class MainQueue {
 public:
  void Post(std::function<void()> fn) EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      tasks_.push_back(std::move(fn));
      if (scheduled_) return;
      scheduled_ = true;
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, Drain, this, nullptr);
  }

 private:
  static gboolean Drain(gpointer self) {
    auto* queue = static_cast<MainQueue*>(self);
    std::vector<std::function<void()>> tasks;
    {
      MutexLock lock(queue->mu_);
      tasks.swap(queue->tasks_);
      queue->scheduled_ = false;
    }
    // Anything these post goes to the next turn.
    for (auto& task : tasks) task();
    return G_SOURCE_REMOVE;
  }

  Mutex mu_;
  std::vector<std::function<void()>> tasks_ GUARDED_BY(mu_);
  bool scheduled_ GUARDED_BY(mu_) = false;
};

// Never destroyed: workers may post until the process ends.
MainQueue& Queue() {
  static auto* queue = new MainQueue;
  return *queue;
}

}  // namespace

void PostToMain(std::function<void()> fn) {
  Queue().Post(std::move(fn));
}

bool OnMainThread() {
  return g_main_context_is_owner(g_main_context_default());
}

}  // namespace zq
