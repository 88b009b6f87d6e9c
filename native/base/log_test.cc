/*
 * Pins the exact stamp layout, zero padding and line break with a fixed time.
 */
#include "base/log.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(Log, LinesStartWithTheLocalDateAndTime) {
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0.
  local.tm_year = 2026 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 31;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 7;
  EXPECT_EQ(FormatLogLine(local, "Using bundled editor: bad signature"),
            "2026/01/31 09:05:07 Using bundled editor: bad signature\n");
}

}  // namespace
}  // namespace zq
