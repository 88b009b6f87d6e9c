#include "app/json_text.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(JsonText, MendsOnlyLoneSurrogateEscapes) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {R"("plain")", R"("plain")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},              // a pair stays
      {R"("\uD83D\uDE00")", R"("\uD83D\uDE00")"},              // upper-case pair
      {R"("\ud800")", R"("\ufffd")"},                          // lone high
      {R"("\udc00")", R"("\ufffd")"},                          // lone low
      {R"("\ud800\ud800\udc00")", R"("\ufffd\ud800\udc00")"},  // high, then a pair
      {R"("\ud800\u0041")", R"("\ufffd\u0041")"},              // high before a non-surrogate
      {R"("\ud800x")", R"("\ufffdx")"},
      {R"("\\ud800")", R"("\\ud800")"},  // an escaped backslash, then text
      {R"("\\\ud800")", R"("\\\ufffd")"},
      {R"("\u00e9\n\"")", R"("\u00e9\n\"")"},
      {R"("\ud80")", R"("\ud80")"},  // malformed: left for the parser
  };
  for (const auto& c : cases) EXPECT_EQ(MendLoneSurrogates(c.in), c.want) << c.in;
}

TEST(JsonText, ParsesPageTextAndRefusesNonJson) {
  auto v = ParsePageJson(R"(["\ud800", "\\ud800", 1])");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)[0], "\xEF\xBF\xBD");
  EXPECT_EQ((*v)[1], "\\ud800");
  EXPECT_FALSE(ParsePageJson("[1,"));
  EXPECT_FALSE(ParsePageJson(R"(["\ud80"])"));
}

TEST(JsonText, EncodingReplacesInvalidUtf8) {
  EXPECT_EQ(EncodeJson(nlohmann::json("a\x80z")), "\"a\xEF\xBF\xBDz\"");
  EXPECT_EQ(EncodeJson(nlohmann::json{{"k", "\xF0\x9F\x98\x80"}}), "{\"k\":\"\xF0\x9F\x98\x80\"}");
}

}  // namespace
}  // namespace zq
