#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

namespace zq {

// The calling page of one bridge call. It is cancelled when that page reloads,
// navigates away, loses its web process or its window closes; methods that do
// long work (a writer run) watch it and stop.
class CallContext {
 public:
  // A context that belongs to no page and is never cancelled (native callers).
  CallContext() = default;
  CallContext(uint64_t window, uint64_t page, std::stop_token token)
      : window_(window), page_(page), token_(std::move(token)) {}

  // The window that holds the calling page.
  uint64_t window() const { return window_; }
  // The page load that made the call; a reload or navigation starts a new one.
  uint64_t page() const { return page_; }
  bool cancelled() const { return token_.stop_requested(); }
  const std::stop_token& token() const { return token_; }

 private:
  uint64_t window_ = 0;
  uint64_t page_ = 0;
  std::stop_token token_;
};

// One page load as the shell tracks it: the owner of its contexts' cancellation.
class PageSession {
 public:
  PageSession(uint64_t window, uint64_t page) : window_(window), page_(page) {}

  CallContext context() const { return CallContext(window_, page_, source_.get_token()); }
  // Cancels every context handed out by this session; safe from any thread.
  void Cancel() { source_.request_stop(); }
  uint64_t page() const { return page_; }

 private:
  uint64_t window_;
  uint64_t page_;
  std::stop_source source_;
};

}  // namespace zq
