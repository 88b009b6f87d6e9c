/*
 * Takes the tracker through quits and final waits on a clock the tests move by hand, so each limit
 * is checked one microsecond early and then exactly on time, without sleeping.
 */
#include "shell/call_tracker.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

class CallTrackerTest : public ::testing::Test {
 protected:
  void Advance(int64_t micros) { now_ += micros; }

  // Far above zero, so the tracker's initial times of 0 lie well before any quit begins.
  int64_t now_ = 1'000'000'000;
  CallTracker calls_{[this] { return now_; }};
};

TEST_F(CallTrackerTest, AQuitSettlesAfterAQuietPeriodWithNoCallInFlight) {
  calls_.BeginQuit();
  EXPECT_FALSE(calls_.QuitSettled());
  Advance(CallTracker::kQuitSettleMicros - 1);
  EXPECT_FALSE(calls_.QuitSettled());
  Advance(1);
  EXPECT_TRUE(calls_.QuitSettled());
}

TEST_F(CallTrackerTest, TheQuietPeriodCountsFromTheLastCallsEnd) {
  calls_.BeginQuit();
  calls_.Begin();
  Advance(200'000);
  calls_.End();
  EXPECT_TRUE(calls_.Idle());
  // A page saving in steps: its next step lands within the quiet period.
  Advance(200'000);
  // 400 ms into the quit but only 200 ms after the last end, short of the 250 ms needed.
  EXPECT_FALSE(calls_.QuitSettled());
  calls_.Begin();
  calls_.End();
  Advance(CallTracker::kQuitSettleMicros - 1);
  EXPECT_FALSE(calls_.QuitSettled());
  Advance(1);
  EXPECT_TRUE(calls_.QuitSettled());
}

TEST_F(CallTrackerTest, ACallThatNeverEndsHoldsTheQuitOnlyUntilTheGraceLimit) {
  calls_.BeginQuit();
  calls_.Begin();
  Advance(CallTracker::kQuitGraceMicros - 1);
  EXPECT_FALSE(calls_.QuitSettled());
  EXPECT_FALSE(calls_.Idle());
  Advance(1);
  EXPECT_TRUE(calls_.QuitSettled());
}

TEST_F(CallTrackerTest, AQuitWaitsForEveryHiddenPageToAnswerThenForItsSave) {
  calls_.BeginQuit(2);
  // A busy page has not reacted to being hidden after the quiet period.
  Advance(CallTracker::kQuitSettleMicros * 2);
  // 500 ms have passed with no call in flight, so only the two missing answers hold the quit.
  EXPECT_FALSE(calls_.QuitSettled());
  calls_.PageAnswered();
  EXPECT_FALSE(calls_.QuitSettled());
  // The second page's save was posted before its answer.
  calls_.Begin();
  calls_.PageAnswered();
  Advance(CallTracker::kQuitSettleMicros);
  // Both pages have answered and 250 ms have gone by; the open call alone holds it now.
  EXPECT_FALSE(calls_.QuitSettled());
  calls_.End();
  // The quiet time starts over at this call's end.
  Advance(CallTracker::kQuitSettleMicros - 1);
  EXPECT_FALSE(calls_.QuitSettled());
  Advance(1);
  EXPECT_TRUE(calls_.QuitSettled());
}

TEST_F(CallTrackerTest, APageThatNeverAnswersHoldsTheQuitOnlyUntilTheGraceLimit) {
  calls_.BeginQuit(1);
  Advance(CallTracker::kQuitGraceMicros - 1);
  EXPECT_FALSE(calls_.QuitSettled());
  Advance(1);
  EXPECT_TRUE(calls_.QuitSettled());
}

TEST_F(CallTrackerTest, TheFinalWaitEndsWhenTheLastCallEndsOrAtItsBound) {
  calls_.Begin();
  calls_.Begin();
  calls_.BeginFinish();
  EXPECT_FALSE(calls_.FinishSettled());
  calls_.End();
  Advance(CallTracker::kFinishWaitMicros - 1);
  EXPECT_FALSE(calls_.FinishSettled());
  EXPECT_EQ(calls_.FinishMicrosLeft(), 1);
  Advance(1);
  EXPECT_TRUE(calls_.FinishSettled());
  // The wait ended by time, and the stuck call is still counted.
  EXPECT_EQ(calls_.InFlight(), 1);

  // Beginning again restarts the full wait, so the next settling can only come from the last
  // call's end.
  calls_.BeginFinish();
  EXPECT_FALSE(calls_.FinishSettled());
  calls_.End();
  EXPECT_TRUE(calls_.FinishSettled());
}

}  // namespace
}  // namespace zq
