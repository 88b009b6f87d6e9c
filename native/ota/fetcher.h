#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zq::ota {

// Plain GETs of the update server. The seam lets the cache be driven
// against any server; the program uses CurlFetcher.
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // The body of a 200 answer of at most limit bytes. Fails with the
  // transport's text, "update HTTP <status>" or "oversized update". A
  // requested stop ends the transfer early with an error.
  virtual Result<std::string> Get(const std::string& url, size_t limit, std::stop_token stop) = 0;
};

// Whether url may be fetched at all: https, or plain http to a loopback
// host when allowed (builds that are not releases, for local test servers).
bool IsAllowedUpdateUrl(std::string_view url, bool allow_loopback_http);

// libcurl with certificate checks, no redirects, no signals and one time-out
// for the whole request. Safe to use from several threads: each Get has its
// own handle.
class CurlFetcher : public Fetcher {
 public:
  struct Options {
    bool allow_loopback_http = false;
    std::chrono::milliseconds timeout{30'000};
  };
  explicit CurlFetcher(Options options);

  Result<std::string> Get(const std::string& url, size_t limit, std::stop_token stop) override;

 private:
  Options options_;
};

}  // namespace zq::ota
