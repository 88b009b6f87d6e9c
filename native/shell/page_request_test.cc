/*
 * Pins down the string rules for page requests with tables of accepted and refused inputs. Each
 * failure prints the input, so a broken row can be told from its neighbours.
 */
#include "shell/page_request.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(PageRequest, OnlyTheAppsOriginIsThePage) {
  for (const char* uri : {"zelvaquip://app", "zelvaquip://app/", "zelvaquip://app/a/b.js?x#y",
                          "zelvaquip://app?q", "zelvaquip://app#top"}) {
    EXPECT_TRUE(IsPageUri(uri)) << uri;
  }
  // The near misses come first: a longer host, a host with a suffix and a port each share the
  // whole origin as a prefix and differ only in the next character.
  for (const char* uri : {"zelvaquip://apps/", "zelvaquip://app.evil/", "zelvaquip://app:80/",
                          "https://app/", "zelvaquip://other/", "about:blank", ""}) {
    EXPECT_FALSE(IsPageUri(uri)) << uri;
  }
}

TEST(PageRequest, OnlyWebAndMailLinksLeaveForTheSystem) {
  for (const char* uri : {"https://example.com/", "HTTP://example.com", "mailto:a@b.c"}) {
    EXPECT_TRUE(IsExternalLink(uri)) << uri;
  }
  // "example.com" and "" have no colon, hence no scheme; the others have one that is not on the
  // list.
  for (const char* uri : {"file:///etc/passwd", "zelvaquip://app/", "javascript:alert(1)",
                          "about:blank", "example.com", ""}) {
    EXPECT_FALSE(IsExternalLink(uri)) << uri;
  }
}

TEST(PageRequest, PathsStayInsideTheTree) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: refused
  };
  // "/assets/" is refused for its empty last segment, while "/" loses its slash first and so
  // counts as the empty path.
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/assets/app-1a2b.js", "assets/app-1a2b.js"},
      {"/favicon.svg", "favicon.svg"},
      {"/../etc/passwd", nullptr},
      {"/assets/../index.html", nullptr},
      {"/./index.html", nullptr},
      {"/assets//x.js", nullptr},
      {"/assets/", nullptr},
      {"/a\\b", nullptr},
  };
  for (const auto& c : cases) {
    auto got = PageFilePath(c.in);
    if (c.want == nullptr) {
      EXPECT_FALSE(got) << c.in;
    } else {
      // The fallback text makes a path refused by mistake show up as a plain mismatch instead of
      // reading an empty optional.
      EXPECT_EQ(got.value_or("<refused>"), c.want) << c.in;
    }
  }
  EXPECT_EQ(ContentTypeFor("assets/app.js"), "text/javascript");
  EXPECT_EQ(ContentTypeFor("assets/font.woff2"), "font/woff2");
  EXPECT_EQ(ContentTypeFor("assets/font.woff"), "font/woff");
  EXPECT_EQ(ContentTypeFor("LICENSE"), "application/octet-stream");
}

}  // namespace
}  // namespace zq
