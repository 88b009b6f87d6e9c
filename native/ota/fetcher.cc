#include "ota/fetcher.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>

namespace zq::ota {
namespace {

struct Body {
  std::string bytes;
  size_t limit = 0;
  bool oversized = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  size_t n = size * count;
  if (n > body->limit - body->bytes.size()) {
    // One byte past the limit is enough to know; stop the transfer.
    body->oversized = true;
    return 0;
  }
  body->bytes.append(data, n);
  return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool IsAllowedUpdateUrl(std::string_view url, bool allow_loopback_http) {
  // Parsed the way the transfer will parse it, so user info such as
  // "http://127.0.0.1:80@elsewhere/" cannot pass for a loopback host.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return false;
  std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(parsed.get(), which, &value, 0) != CURLUE_OK) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host || host->empty() || part(CURLUPART_USER) || part(CURLUPART_PASSWORD)) {
    return false;
  }
  if (*scheme == "https") return true;
  return allow_loopback_http && *scheme == "http" &&
         (*host == "127.0.0.1" || *host == "localhost" || *host == "[::1]");
}

CurlFetcher::CurlFetcher(Options options) : options_(options) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<std::string> CurlFetcher::Get(const std::string& url, size_t limit, std::stop_token stop) {
  if (!IsAllowedUpdateUrl(url, options_.allow_loopback_http)) {
    return Error{"update URL must use https", ErrorCode::kInvalidArgument};
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error{"cannot start an update download"};
  CURL* h = curl.get();
  Body body;
  body.limit = limit;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options_.allow_loopback_http ? "https,http" : "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Threads of the program must never receive the resolver's alarm signal.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(options_.timeout.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(options_.timeout.count()));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limit));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop);
  CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  bool too_big = body.oversized || code == CURLE_FILESIZE_EXCEEDED;
  if (code != CURLE_OK && !too_big) return Error{Lower(curl_easy_strerror(code)), ErrorCode::kIo};
  if (status != 200) return Error{"update HTTP " + std::to_string(status), ErrorCode::kIo};
  if (too_big) return Error{"oversized update"};
  return std::move(body.bytes);
}

}  // namespace zq::ota
