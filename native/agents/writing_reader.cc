/*
 * Turns output that arrives in pieces of any size into one final text and a progress text that
 * changes on the way. Feed gathers plain output as it is, or cuts event output into lines for
 * Line, which decodes them and updates accumulated_ or result_. Finish interprets a last line
 * without a line feed and hands out the text. Progress is a pointer to one of those two strings
 * plus a length, so showing it copies nothing. The first failure is kept in failed_ and ends all
 * further reading.
 */
#include "agents/writing_reader.h"

#include <nlohmann/json.hpp>

#include "agents/utf8.h"

namespace zq {
namespace {

constexpr const char* kBadResponse = "invalid or failed agent response";
constexpr const char* kTooLarge = "agent output too large";

// The fields of one event line; a field with the wrong type fails the line.
struct Event {
  std::string type;
  std::string result;
  bool is_error = false;
  std::string item_type;
  std::string item_text;
  // Points into the parsed JSON, so it is good only while Line still holds that value.
  const nlohmann::json* event = nullptr;
};

bool StringField(const nlohmann::json& object, const char* key, std::string& out) {
  // A missing or null field counts as fine and leaves out as it was, so {"type":null} reads as an
  // empty type, while {"type":5} fails the line.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool DecodeEvent(const nlohmann::json& line, Event& out) {
  if (!line.is_object()) return false;
  if (!StringField(line, "type", out.type) || !StringField(line, "result", out.result)) {
    return false;
  }
  if (auto it = line.find("is_error"); it != line.end() && !it->is_null()) {
    if (!it->is_boolean()) return false;
    out.is_error = it->get<bool>();
  }
  if (auto it = line.find("item"); it != line.end() && !it->is_null()) {
    if (!it->is_object()) return false;
    if (!StringField(*it, "type", out.item_type) || !StringField(*it, "text", out.item_text)) {
      return false;
    }
  }
  // Taken without a type check: TextDelta passes over shapes it doesn't know, so an "event" that
  // is a string is ignored and does not fail the run.
  if (auto it = line.find("event"); it != line.end()) out.event = &*it;
  return true;
}

// The text of a claude "stream_event" whose delta is a text delta.
std::optional<std::string> TextDelta(const nlohmann::json* event) {
  if (event == nullptr || !event->is_object()) return std::nullopt;
  auto delta = event->find("delta");
  if (delta == event->end() || !delta->is_object()) return std::nullopt;
  std::string type, text;
  if (!StringField(*delta, "type", type) || !StringField(*delta, "text", text)) return std::nullopt;
  if (type != "text_delta") return std::nullopt;
  return text;
}

}  // namespace

WritingReader::Dialect WritingReader::DialectFor(std::string_view agent_id) {
  if (agent_id == "claude") return Dialect::kClaude;
  if (agent_id == "codex") return Dialect::kCodex;
  return Dialect::kPlain;
}

WritingReader::WritingReader(Dialect dialect, WritingLimits limits)
    : dialect_(dialect), limits_(limits) {}

std::string_view WritingReader::ProgressText() const {
  if (progress_source_ == nullptr) return {};
  // The length dates from the last Progress call, so plain bytes appended since then, such as half
  // a character, stay out of the view.
  return std::string_view(*progress_source_).substr(0, progress_size_);
}

void WritingReader::Progress(const std::string& source) {
  progress_source_ = &source;
  progress_size_ = source.size();
  progress_changed_ = true;
}

Status WritingReader::Fail(std::string message) {
  failed_ = Error{std::move(message)};
  pending_.clear();
  return *failed_;
}

Status WritingReader::Feed(std::string_view bytes) {
  if (failed_) return *failed_;
  if (bytes.empty()) return {};

  if (dialect_ == Dialect::kPlain) {
    // Checked before appending, so plain output does not grow past the limit; exactly max_text
    // bytes are still accepted.
    if (accumulated_.size() + bytes.size() > limits_.max_text) return Fail(kTooLarge);
    accumulated_.append(bytes);
    // Once the bytes are broken no more progress is shown, but they are still gathered and Finish
    // returns them unjudged. The scan resumes at utf8_checked_, so the checked part is not read
    // again.
    if (!utf8_broken_) {
      Utf8Scan scan = ScanUtf8(accumulated_, utf8_checked_);
      utf8_checked_ = scan.valid;
      utf8_broken_ = scan.broken;
      // A character cut between two pieces waits for its last byte.
      if (!utf8_broken_ && utf8_checked_ == accumulated_.size()) Progress(accumulated_);
    }
    return {};
  }

  // Complete lines are read straight from the piece; only a line cut at its
  // end is copied.
  while (!bytes.empty()) {
    size_t newline = bytes.find('\n');
    if (newline == std::string_view::npos) {
      // An unfinished line is measured with what already waits, so a stream without line feeds
      // fails here and does not fill memory.
      if (pending_.size() + bytes.size() > limits_.max_line) {
        return Fail("agent output line too long");
      }
      pending_.append(bytes);
      return {};
    }
    std::string_view head = bytes.substr(0, newline);
    bytes.remove_prefix(newline + 1);
    Status status;
    if (pending_.empty()) {
      if (head.size() > limits_.max_line) return Fail("agent output line too long");
      status = Line(head);
    } else {
      if (pending_.size() + head.size() > limits_.max_line) {
        return Fail("agent output line too long");
      }
      pending_.append(head);
      std::string line = std::move(pending_);
      // A moved-from string has no promised content, so it is emptied before the next line starts
      // in it.
      pending_.clear();
      status = Line(line);
    }
    if (!status) return status;
  }
  return {};
}

Result<std::string> WritingReader::Finish() {
  if (failed_) return *failed_;
  if (dialect_ == Dialect::kPlain) return accumulated_;
  if (!pending_.empty()) {
    std::string line = std::move(pending_);
    pending_.clear();
    if (auto status = Line(line); !status) return status.error();
  }
  // Empty when no result or agent message came; claude's deltas do not stand in for it.
  return result_;
}

Status WritingReader::Line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // With exceptions off, a bad line comes back as discarded. That includes an empty line and one
  // with invalid UTF-8.
  nlohmann::json parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  Event event;
  if (parsed.is_discarded() || !DecodeEvent(parsed, event)) return Fail(kBadResponse);
  if (event.is_error || event.type == "turn.failed") return Fail(kBadResponse);

  if (dialect_ == Dialect::kClaude) {
    if (event.type == "stream_event") {
      if (auto delta = TextDelta(event.event)) {
        accumulated_ += *delta;
        if (accumulated_.size() > limits_.max_text) return Fail(kTooLarge);
        Progress(accumulated_);
      }
    } else if (event.type == "result") {
      result_ = std::move(event.result);
    }
  } else if (event.type == "item.completed" && event.item_type == "agent_message") {
    result_ = std::move(event.item_text);
    // Text over the limit is not offered as progress; the check below then fails the line.
    if (result_.size() <= limits_.max_text) Progress(result_);
  }
  if (result_.size() > limits_.max_text) return Fail(kTooLarge);
  return {};
}

}  // namespace zq
