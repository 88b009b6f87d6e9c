/*
 * Exercises the worker pool with real threads: its bound under a flood, overlap, reuse of a
 * waiting worker, cancelling on stop and joining on destruction. Tasks are held at a gate or
 * latch, and the tests spin on a count until the pool has reached the state they want to examine.
 */
#include "shell/call_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <vector>

namespace zq {
namespace {

using std::chrono::milliseconds;

// Blocks the tasks that wait on it until opened.
class Gate {
 public:
  void Wait() { opened_.wait(); }
  // Call once per gate: a latch cannot be reset, and counting it below zero is undefined.
  void Open() { opened_.count_down(); }

 private:
  std::latch opened_{1};
};

TEST(CallPoolTest, AFloodOfBlockedCallsStaysWithinTheThreadBoundAndAllRun) {
  CallPool pool(4);
  Gate gate;
  std::atomic<int> ran{0};
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(pool.Submit({[&] {
                               gate.Wait();
                               ++ran;
                             },
                             [] { FAIL() << "cancelled"; }}));
  }
  while (pool.Running() < 4) std::this_thread::yield();
  EXPECT_EQ(pool.Threads(), 4);
  // 1000 submitted less the 4 held at the gate, which left the queue when they started.
  EXPECT_EQ(pool.Queued(), 996u);
  gate.Open();
  while (ran < 1000) std::this_thread::yield();
  // ran goes up inside the task, so the last ones may still count as running at this point.
  EXPECT_TRUE(pool.WaitIdle(milliseconds(5000)));
  EXPECT_EQ(pool.Threads(), 4);
}

TEST(CallPoolTest, CallsIssuedTogetherOverlap) {
  // Each call waits for the other to have started: run one after the other,
  // neither would finish.
  CallPool pool(4);
  std::latch both_started(2);
  std::promise<void> first, second;
  pool.Submit({[&] {
                 both_started.arrive_and_wait();
                 first.set_value();
               },
               nullptr});
  pool.Submit({[&] {
                 both_started.arrive_and_wait();
                 second.set_value();
               },
               nullptr});
  EXPECT_EQ(first.get_future().wait_for(milliseconds(5000)), std::future_status::ready);
  EXPECT_EQ(second.get_future().wait_for(milliseconds(5000)), std::future_status::ready);
}

TEST(CallPoolTest, CallsOneAfterAnotherReuseOneThread) {
  CallPool pool(8);
  for (int i = 0; i < 50; ++i) {
    std::promise<void> done;
    pool.Submit({[&] { done.set_value(); }, nullptr});
    done.get_future().wait();
    // The promise is set while the task still counts as running. The worker then holds the pool's
    // lock from lowering that count until it waits again, so once WaitIdle returns one worker is
    // waiting. The next Submit compares 1 waiting with 1 queued and wakes it instead of starting
    // another.
    ASSERT_TRUE(pool.WaitIdle(milliseconds(5000)));
  }
  EXPECT_EQ(pool.Threads(), 1);
}

TEST(CallPoolTest, StoppingCancelsTheCallsNotStartedInOrderAndLetsRunningOnesEnd) {
  CallPool pool(2);
  Gate gate;
  std::mutex mu;
  std::vector<std::string> events;
  auto note = [&](std::string event) {
    std::lock_guard lock(mu);
    events.push_back(std::move(event));
  };
  // The two workers take tasks 0 and 1 and stop at the gate; 2, 3 and 4 stay queued.
  for (int i = 0; i < 5; ++i) {
    pool.Submit({[&, i] {
                   gate.Wait();
                   note("ran " + std::to_string(i));
                 },
                 [&, i] { note("cancelled " + std::to_string(i)); }});
  }
  while (pool.Running() < 2) std::this_thread::yield();
  pool.Stop();
  // Read without the mutex: the cancels ran on this thread inside Stop, and the running tasks are
  // still at the gate.
  EXPECT_EQ(events, (std::vector<std::string>{"cancelled 2", "cancelled 3", "cancelled 4"}));
  EXPECT_FALSE(pool.Submit({[&] { note("late"); }, [&] { note("late cancelled"); }}));

  // The bounded wait gives up while the running calls are held...
  EXPECT_FALSE(pool.WaitIdle(milliseconds(20)));
  EXPECT_EQ(pool.Running(), 2);
  // ...and returns as soon as they end.
  gate.Open();
  EXPECT_TRUE(pool.WaitIdle(milliseconds(5000)));
  std::lock_guard lock(mu);
  // 3 cancelled plus 2 run; the refused task adds no event, not even from its cancel.
  EXPECT_EQ(events.size(), 5u);
  EXPECT_EQ(std::count(events.begin(), events.end(), "late"), 0);
}

TEST(CallPoolTest, DestroyingThePoolJoinsItsWorkers) {
  std::atomic<int> ran{0};
  {
    CallPool pool(3);
    // Destruction cancels tasks still queued, so the test waits for all three to run before the
    // scope ends.
    for (int i = 0; i < 3; ++i) pool.Submit({[&] { ++ran; }, nullptr});
    while (ran < 3) std::this_thread::yield();
  }
  EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace zq
