#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "journal/journal_file.h"

namespace zq {

// The newest unsaved text of one note, as the page last reported it.
struct JournalEntry {
  std::string scope;
  std::string id;
  std::string content;
  // The note's revision the text was typed on (0 for a note never stored).
  int64_t base_rev = 0;
  // The page's sequence number: larger is newer, also across page loads.
  int64_t seq = 0;
  // When the text was journalled, ms since the Unix epoch.
  int64_t saved_at = 0;
};

void to_json(nlohmann::json& j, const JournalEntry& e);

// An append-only record of the page's text that the vault does not hold yet,
// so that typing survives the process being killed between two saves.
//
// Invariants: after Append returns ok, its text is on disk (fdatasync'd) and
// a later Open reports it unless a Clear with a seq at least as large came
// after it; the file is only ever appended to or replaced whole, so a crash
// leaves at most one torn record, at the end, which Open ignores; the memory
// table holds exactly what a fresh Open of the file would report.
class Journal {
 public:
  using Now = std::function<int64_t()>;

  Journal(std::unique_ptr<JournalFile> file, Now now);

  // Reads what earlier runs left and rewrites the file compactly, so that a
  // torn record at its end never sits in front of new ones. Fails only when
  // the file cannot be read.
  Status Open();

  // Records the newest text of a note. An entry with a seq not larger than
  // the one held is ignored (a late call of an older keystroke).
  Status Append(const std::string& scope, const std::string& id, const std::string& content,
                int64_t base_rev, int64_t seq);

  // The note was saved with the text of `seq` or newer: its entry goes away
  // unless it is newer than that. The file is compacted.
  Status Clear(const std::string& scope, const std::string& id, int64_t seq);

  // The unsaved texts of a scope, newest first.
  Result<std::vector<JournalEntry>> Pending(const std::string& scope);

 private:
  using Key = std::pair<std::string, std::string>;

  Status CompactLocked();

  std::mutex mu_;
  std::unique_ptr<JournalFile> file_;  // guarded by mu_
  Now now_;
  std::map<Key, JournalEntry> entries_;  // guarded by mu_
  // A failed append may have left part of a record; the next write replaces
  // the file instead of appending behind it.
  bool needs_rewrite_ = false;  // guarded by mu_
  bool opened_ = false;         // guarded by mu_
  size_t appended_bytes_ = 0;   // guarded by mu_
};

}  // namespace zq
