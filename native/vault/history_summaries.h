#pragma once

// Listing history without its texts. A snapshot holds a whole note, and the
// columns a list needs (saved, deleted) sit after the text in each row, so
// even a list that skips the text would read every snapshot's overflow
// pages. A covering index serves the list instead, and a side table keeps
// each snapshot's opening characters for its title, filled by triggers so
// the checkpoint statement stays as it is.
//
// Invariant: history_titles holds exactly one row per history row (hid is
// the history rowid), kept so by the insert and delete triggers and by the
// backfill at opening.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "vault/database.h"
#include "vault/note.h"

namespace zq {

/// One history entry without its text. key names it for ReadSnapshot.
struct SnapshotSummary {
  int64_t key = 0;
  std::string id;
  std::string title;  // the text's opening characters (kTitleChars at most)
  int64_t saved_at = 0;
  bool deleted = false;

  bool operator==(const SnapshotSummary&) const = default;
};

void to_json(nlohmann::json& j, const SnapshotSummary& s);

inline constexpr int kTitleChars = 200;

/// Creates the index, side table and triggers, and fills titles missing for
/// snapshots taken before they existed. Runs at every opening.
Status PrepareHistorySummaries(Database::Connection& conn);

/// The scope's snapshots saved at or after `since`, newest first (the later
/// inserted first among equal times), as History orders them.
Result<std::vector<SnapshotSummary>> ListSnapshotSummaries(Database::Connection& conn,
                                                           const std::string& scope, int64_t since);

/// The snapshot with that key in the scope, or nothing when it is gone or
/// belongs to another scope or is older than `since`.
Result<std::optional<Snapshot>> ReadSnapshot(Database::Connection& conn, const std::string& scope,
                                             int64_t key, int64_t since);

}  // namespace zq
