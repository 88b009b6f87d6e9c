/*
 * Pins the text of each failure kind and how Result carries an Error's code and message.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zq {
namespace {

TEST(ErrorCode, WireTextsAreTheAgreedOnes) {
  const std::pair<ErrorCode, const char*> cases[] = {
      {ErrorCode::kFailed, "failed"},
      {ErrorCode::kInvalidArgument, "invalid-argument"},
      {ErrorCode::kNotFound, "not-found"},
      {ErrorCode::kNotBound, "not-bound"},
      {ErrorCode::kCancelled, "cancelled"},
      {ErrorCode::kBusy, "busy"},
      {ErrorCode::kIo, "io"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(ErrorCodeText(code), text);
}

TEST(Result, AnErrorKeepsItsCodeAndAPlainOneIsAFailure) {
  // The code is left out, so the member's default kFailed applies.
  Result<int> plain = Error{"no such thing"};
  EXPECT_EQ(plain.error().code, ErrorCode::kFailed);

  Status coded = Error{"dialog cancelled", ErrorCode::kCancelled};
  // ASSERT stops the test here, because error() on a successful Status would read an empty
  // optional.
  ASSERT_FALSE(coded.ok());
  EXPECT_EQ(coded.message(), "dialog cancelled");
  EXPECT_EQ(coded.error().code, ErrorCode::kCancelled);
}

}  // namespace
}  // namespace zq
