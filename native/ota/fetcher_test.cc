#include "ota/fetcher.h"

#include <gtest/gtest.h>

#include "ota/test_support.h"

namespace zq::ota {
namespace {

using namespace testing;

TEST(UpdateUrl, IsHttpsOrLoopbackHttpWhenAllowed) {
  struct Case {
    std::string url;
    bool allow_loopback;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{
           {"https://updates.example/updates/1.json", false, true},
           {"http://updates.example/updates/1.json", false, false},
           {"http://updates.example/updates/1.json", true, false},
           {"http://127.0.0.1:8080/updates/1.json", false, false},
           {"http://127.0.0.1:8080/updates/1.json", true, true},
           {"http://localhost/updates/1.json", true, true},
           {"http://[::1]:9/updates/1.json", true, true},
           {"http://127.0.0.1.evil.example/x", true, false},
           {"http://localhost@evil.example/x", true, false},
           {"http://127.0.0.1:80@evil.example/x", true, false},
           {"https://user:secret@updates.example/x", false, false},
           {"HTTP://127.0.0.1/x", true, true},
           {"file:///etc/passwd", true, false},
           {"ftp://127.0.0.1/x", true, false},
       }) {
    EXPECT_EQ(IsAllowedUpdateUrl(c.url, c.allow_loopback), c.ok) << c.url;
  }
}

TEST(CurlFetcher, RefusesPlainHttpWithoutAsking) {
  TestServer server;
  server.Put("/updates/a.json", "{}");
  CurlFetcher fetcher({false});
  auto got = fetcher.Get(server.Base() + "a.json", 100, {});
  EXPECT_EQ(got.message(), "update URL must use https");
  EXPECT_EQ(server.Requests("/updates/a.json"), 0);
}

TEST(CurlFetcher, ReadsUpToTheLimitAndNoFurther) {
  TestServer server;
  server.Put("/updates/ten", std::string(10, 'x'));
  server.Put("/updates/moved", "", 302);
  CurlFetcher fetcher({true});
  EXPECT_EQ(fetcher.Get(server.Base() + "ten", 10, {}).value(), std::string(10, 'x'));
  EXPECT_EQ(fetcher.Get(server.Base() + "ten", 9, {}).message(), "oversized update");
  EXPECT_EQ(fetcher.Get(server.Base() + "moved", 9, {}).message(), "update HTTP 302");
  EXPECT_EQ(fetcher.Get(server.Base() + "none", 9, {}).message(), "update HTTP 404");
}

TEST(CurlFetcher, GivesUpAtItsTimeOutAndWhenStopped) {
  TestServer server;
  server.Put("/updates/slow", "late");
  server.Hold();
  CurlFetcher fetcher({true, std::chrono::milliseconds(300)});
  auto got = fetcher.Get(server.Base() + "slow", 10, {});
  EXPECT_FALSE(got);
  std::stop_source stop;
  CurlFetcher patient({true});
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto stopped = patient.Get(server.Base() + "slow", 10, stop.get_token());
  stopper.join();
  EXPECT_FALSE(stopped);
  server.Release();
}

}  // namespace
}  // namespace zq::ota
