/*
 * Checks PostToMain with the test thread standing in for the main thread: each test acquires the
 * default GLib context, posts work, then turns the loop by hand until that work has run. The
 * context is released at the end, so the next test can acquire it again.
 */
#include "shell/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zq {
namespace {

// Runs the default main context until done() holds.
template <class Done>
void RunUntil(Done done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

TEST(PostToMain, RunsEveryPostOnTheMainThreadInTheOrderEachThreadPosted) {
  // Ownership of the context is what OnMainThread() tests, so without this the tasks would count
  // as off main.
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  constexpr int kThreads = 4;
  constexpr int kPosts = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> off_main{0};
  int ran = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        PostToMain([&, t, i] {
          if (!OnMainThread()) ++off_main;
          seen[t].push_back(i);
          ++ran;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // No drain can run before this, as the joined threads only queued. All 4 * 500 = 2000 tasks run
  // here, so seen and ran need no lock.
  RunUntil([&] { return ran == kThreads * kPosts; });
  EXPECT_EQ(off_main.load(), 0);
  for (const auto& order : seen) {
    ASSERT_EQ(order.size(), size_t(kPosts));
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(order[i], i);
  }
  g_main_context_release(g_main_context_default());
}

TEST(PostToMain, WorkPostedFromPostedWorkRunsAfterIt) {
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  std::vector<int> order;
  PostToMain([&] {
    order.push_back(1);
    // Posted while the drain is running the batch {1, 2} it has already taken, so 3 waits for the
    // next turn.
    PostToMain([&] { order.push_back(3); });
  });
  PostToMain([&] { order.push_back(2); });
  RunUntil([&] { return order.size() == 3; });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  g_main_context_release(g_main_context_default());
}

}  // namespace
}  // namespace zq
