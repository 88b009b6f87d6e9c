/*
 * Feeds raw message texts to the parser and checks which become calls and what they carry.
 */
#include "shell/bridge_message.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

// One refused text is this token plus one more character, so a prefix match would not pass.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

TEST(BridgeMessage, ReadsTheNameAndArgumentsOfACallWithTheToken) {
  auto call = ParseBridgeMessage(
      R"({"t":"0123456789abcdef0123456789abcdef","n":"Vault.Read","a":["",  "id\ud800"]})", kToken);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "Vault.Read");
  // A lone surrogate from the page reads as U+FFFD instead of refusing the call.
  EXPECT_EQ(call->args, nlohmann::json::array({"", "id\xEF\xBF\xBD"}));

  auto bare = ParseBridgeMessage(
      R"({"t":"0123456789abcdef0123456789abcdef","n":"Mirror.Supported"})", kToken);
  ASSERT_TRUE(bare);
  // Null tells an absent list from an empty one.
  EXPECT_TRUE(bare->args.is_null());
}

TEST(BridgeMessage, RefusesAnythingButACallWithTheToken) {
  const char* refused[] = {
      "",
      "not json",
      R"(["0123456789abcdef0123456789abcdef","Vault.List"])",
      R"({"n":"Vault.List","a":[]})",
      R"({"t":"guess","n":"Vault.List","a":[]})",
      R"({"t":"0123456789abcdef0123456789abcdef0","n":"Vault.List"})",
      R"({"t":null,"n":"Vault.List"})",
      R"({"t":"0123456789abcdef0123456789abcdef"})",
      R"({"t":"0123456789abcdef0123456789abcdef","n":7})",
  };
  // Streams the text so a failure shows which entry was accepted.
  for (const char* text : refused) EXPECT_FALSE(ParseBridgeMessage(text, kToken)) << text;
}

}  // namespace
}  // namespace zq
