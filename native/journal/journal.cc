#include "journal/journal.h"

#include <algorithm>
#include <string_view>

namespace zq {
namespace {

// Past this many bytes of superseded records the file is rewritten, so a long
// session of typing without a successful save stays bounded on disk.
constexpr size_t kCompactAfterBytes = 8 * 1024 * 1024;

std::string Encode(const JournalEntry& e) {
  nlohmann::json j = {{"s", e.scope},    {"i", e.id},  {"t", e.content},
                      {"r", e.base_rev}, {"q", e.seq}, {"a", e.saved_at}};
  // JSON escapes line breaks, so one record is exactly one line.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool Decode(std::string_view line, JournalEntry& out) {
  auto j = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return false;
  auto s = j.find("s"), i = j.find("i"), t = j.find("t"), r = j.find("r"), q = j.find("q"),
       a = j.find("a");
  if (s == j.end() || !s->is_string() || i == j.end() || !i->is_string() || t == j.end() ||
      !t->is_string() || r == j.end() || !r->is_number_integer() || q == j.end() ||
      !q->is_number_integer() || a == j.end() || !a->is_number_integer())
    return false;
  out = JournalEntry{s->get<std::string>(), i->get<std::string>(), t->get<std::string>(),
                     r->get<int64_t>(),     q->get<int64_t>(),     a->get<int64_t>()};
  return true;
}

}  // namespace

void to_json(nlohmann::json& j, const JournalEntry& e) {
  j = nlohmann::json{{"id", e.id},
                     {"content", e.content},
                     {"baseRev", e.base_rev},
                     {"seq", e.seq},
                     {"savedAt", e.saved_at}};
}

Journal::Journal(std::unique_ptr<JournalFile> file, Now now)
    : file_(std::move(file)), now_(std::move(now)) {}

Status Journal::Open() {
  std::lock_guard lock(mu_);
  auto content = file_->ReadAll();
  if (!content) return content.error();
  std::string_view rest = content.value();
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    // A line without its break is the record a crash cut short.
    if (end == std::string_view::npos) break;
    JournalEntry entry;
    if (Decode(rest.substr(0, end), entry)) {
      Key key{entry.scope, entry.id};
      auto found = entries_.find(key);
      if (found == entries_.end() || found->second.seq <= entry.seq)
        entries_[key] = std::move(entry);
    }
    rest.remove_prefix(end + 1);
  }
  opened_ = true;
  // A full disk must not hide what was recovered: when the rewrite fails,
  // the texts are still reported and the next append tries it again.
  (void)CompactLocked();
  return {};
}

Status Journal::Append(const std::string& scope, const std::string& id, const std::string& content,
                       int64_t base_rev, int64_t seq) {
  if (base_rev < 0 || seq < 0)
    return Error{"expected non-negative revision and sequence", ErrorCode::kInvalidArgument};
  std::lock_guard lock(mu_);
  if (!opened_) return Error{"journal not open"};
  Key key{scope, id};
  auto found = entries_.find(key);
  if (found != entries_.end() && found->second.seq >= seq) return {};
  JournalEntry entry{scope, id, content, base_rev, seq, now_()};
  std::string record = Encode(entry);
  JournalEntry previous;
  bool had_previous = found != entries_.end();
  if (had_previous) previous = found->second;
  entries_[key] = std::move(entry);
  Status written;
  if (needs_rewrite_ || appended_bytes_ + record.size() > kCompactAfterBytes) {
    written = CompactLocked();
  } else {
    written = file_->Append(record);
    if (written) {
      appended_bytes_ += record.size();
      written = file_->Sync();
    } else {
      needs_rewrite_ = true;
    }
  }
  if (!written) {
    // Keep the table equal to what the file can be trusted to hold.
    if (had_previous)
      entries_[key] = std::move(previous);
    else
      entries_.erase(key);
    needs_rewrite_ = true;
  }
  return written;
}

Status Journal::Clear(const std::string& scope, const std::string& id, int64_t seq) {
  std::lock_guard lock(mu_);
  if (!opened_) return Error{"journal not open"};
  auto found = entries_.find(Key{scope, id});
  if (found == entries_.end() || found->second.seq > seq) return {};
  JournalEntry removed = std::move(found->second);
  entries_.erase(found);
  Status written = CompactLocked();
  // Not forgotten on disk: keep reporting it so the next Clear tries again.
  if (!written) entries_[Key{scope, id}] = std::move(removed);
  return written;
}

Result<std::vector<JournalEntry>> Journal::Pending(const std::string& scope) {
  std::lock_guard lock(mu_);
  if (!opened_) return Error{"journal not open"};
  std::vector<JournalEntry> out;
  for (const auto& [key, entry] : entries_)
    if (key.first == scope) out.push_back(entry);
  std::sort(out.begin(), out.end(),
            [](const JournalEntry& a, const JournalEntry& b) { return a.saved_at > b.saved_at; });
  return out;
}

Status Journal::CompactLocked() {
  std::string all;
  for (const auto& [key, entry] : entries_) all += Encode(entry);
  Status replaced = file_->Replace(all);
  if (!replaced) {
    needs_rewrite_ = true;
    return replaced;
  }
  needs_rewrite_ = false;
  appended_bytes_ = all.size();
  return {};
}

}  // namespace zq
