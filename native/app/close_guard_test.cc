/*
 * Checks when a press of the close button closes the window and when it goes to the page instead.
 * The guard's two callbacks only count into a Recorder, so no window is needed: the tests read the
 * counts and what InterceptClose returns. One test sends Hold and Quit through a Dispatcher, as
 * the page would.
 */
#include "app/close_guard.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"

namespace zq {
namespace {

using nlohmann::json;

struct Recorder {
  int asked = 0;
  int quits = 0;
};

TEST(CloseGuardTest, ClosesAsUsualUntilThePageHoldsTheClose) {
  Recorder r;
  CloseGuard guard([&] { ++r.asked; }, [&] { ++r.quits; });
  EXPECT_FALSE(guard.InterceptClose());
  EXPECT_EQ(r.asked, 0);
}

TEST(CloseGuardTest, HeldCloseAsksThePageAndQuitsOnlyWhenItSaysSo) {
  Recorder r;
  CloseGuard guard([&] { ++r.asked; }, [&] { ++r.quits; });
  Dispatcher dispatcher;
  dispatcher.Bind(BindCloseGuard(guard));
  EXPECT_EQ(
      json::parse(EncodeReply(dispatcher.Call(CallContext(), "Closing.Hold", json::array({true})))),
      json({{"r", nullptr}}));
  EXPECT_TRUE(guard.InterceptClose());
  // Asking does not release the hold, so a second press asks again and the count reaches 2.
  EXPECT_TRUE(guard.InterceptClose());
  EXPECT_EQ(r.asked, 2);
  EXPECT_EQ(r.quits, 0);

  (void)dispatcher.Call(CallContext(), "Closing.Quit", json::array());
  EXPECT_EQ(r.quits, 1);
  // Quitting anyway releases the hold: the close the quit itself causes goes through.
  EXPECT_FALSE(guard.InterceptClose());
}

TEST(CloseGuardTest, ReleasedHoldClosesAsUsual) {
  Recorder r;
  CloseGuard guard([&] { ++r.asked; }, [&] { ++r.quits; });
  ASSERT_TRUE(guard.Hold(true).ok());
  ASSERT_TRUE(guard.Hold(false).ok());
  EXPECT_FALSE(guard.InterceptClose());
  EXPECT_EQ(r.asked, 0);
}

}  // namespace
}  // namespace zq
