#pragma once

// Interprets a writing agent's standard output as it arrives: the line-by-
// line JSON events of the two well-known tools, or plain Markdown from every
// other agent. Memory is bounded by the text limit plus one line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace zq {

struct WritingLimits {
  size_t max_text = 262'144;    // bytes of text kept from the agent
  size_t max_line = 2'097'152;  // bytes of one JSON event line
};

class WritingReader {
 public:
  enum class Dialect { kClaude, kCodex, kPlain };
  // Decided by the agent's id alone.
  static Dialect DialectFor(std::string_view agent_id);

  explicit WritingReader(Dialect dialect, WritingLimits limits = {});

  // Takes the next bytes of output. The first failure is final: it is
  // returned again by every later call.
  Status Feed(std::string_view bytes);
  // The output ended: interprets a last line without a line feed and returns
  // the text before any trimming or checking.
  Result<std::string> Finish();

  // The text a progress event would carry now, and whether it changed since
  // the last call to TakeProgress. The view is valid until the next Feed.
  bool TakeProgress() { return std::exchange(progress_changed_, false); }
  std::string_view ProgressText() const;

 private:
  Status Line(std::string_view line);
  Status Fail(std::string message);
  void Progress(const std::string& source);

  Dialect dialect_;
  WritingLimits limits_;
  std::string pending_;      // an incomplete line (event dialects)
  std::string accumulated_;  // claude deltas, or plain output
  std::string result_;       // the final text of the event dialects
  size_t utf8_checked_ = 0;  // plain output: valid prefix checked so far
  bool utf8_broken_ = false;
  const std::string* progress_source_ = nullptr;
  size_t progress_size_ = 0;
  bool progress_changed_ = false;
  std::optional<Error> failed_;
};

}  // namespace zq
