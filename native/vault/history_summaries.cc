/*
 * Lists history entries through an index and a side table of short titles, and fetches one full
 * text by its key. PrepareHistorySummaries has to run first, since the listing names the index it
 * creates and joins the title table. From then on triggers in the database maintain the titles, so
 * code that inserts or deletes history rows makes no call here. A summary's key is the history
 * rowid, which ReadSnapshot takes back together with the scope.
 */
#include "vault/history_summaries.h"

#include <nlohmann/json.hpp>

namespace zq {
namespace {

// The list reads only this index: scope and time select and order, id and
// deleted are carried, and the rowid comes with every index entry.
const char* const kPrepare =
    "CREATE INDEX IF NOT EXISTS history_list ON history(scope,saved,id,deleted);\n"
    "CREATE TABLE IF NOT EXISTS history_titles(hid INTEGER PRIMARY KEY, title TEXT NOT NULL);\n"
    "CREATE TRIGGER IF NOT EXISTS history_title_add AFTER INSERT ON history BEGIN"
    " INSERT OR REPLACE INTO history_titles(hid,title) VALUES(new.rowid,substr(new.content,1,200));"
    " END;\n"
    "CREATE TRIGGER IF NOT EXISTS history_title_drop AFTER DELETE ON history BEGIN"
    " DELETE FROM history_titles WHERE hid=old.rowid; END;\n"
    "INSERT OR IGNORE INTO history_titles(hid,title) SELECT rowid,substr(content,1,200) FROM "
    "history"
    " WHERE rowid NOT IN (SELECT hid FROM history_titles);";

static_assert(kTitleChars == 200, "the statements above spell the title length out");

}  // namespace

// nlohmann::json finds this by argument-dependent lookup, so it must stay in the namespace of
// SnapshotSummary.
void to_json(nlohmann::json& j, const SnapshotSummary& s) {
  j = nlohmann::json{{"key", s.key},
                     {"id", s.id},
                     {"title", s.title},
                     {"savedAt", s.saved_at},
                     {"deleted", s.deleted}};
}

// The triggers are created before the backfill, so a snapshot inserted between the two still gets
// its title. Repeating the call is harmless: existing objects are kept and only rows without a
// title are filled.
Status PrepareHistorySummaries(Database::Connection& conn) {
  return conn.Exec(kPrepare);
}

Result<std::vector<SnapshotSummary>> ListSnapshotSummaries(Database::Connection& conn,
                                                           const std::string& scope,
                                                           int64_t since) {
  // INDEXED BY makes the prepare fail when the index is missing, rather than falling back to a
  // slow scan of the texts.
  auto q = conn.Prepare(
      "SELECT h.rowid,h.id,h.saved,h.deleted,coalesce(t.title,'') FROM history AS h"
      " INDEXED BY history_list LEFT JOIN history_titles AS t ON t.hid=h.rowid"
      " WHERE h.scope=? AND h.saved>=? ORDER BY h.saved DESC,h.rowid DESC");
  if (!q) return q.error();
  auto& stmt = q.value().Bind(scope, since);
  std::vector<SnapshotSummary> out;
  for (;;) {
    auto row = stmt.Step();
    if (!row) return row.error();
    if (!row.value()) break;
    // Columns are read by position: title comes last in the SELECT but third in the struct.
    out.push_back(SnapshotSummary{.key = stmt.Int64(0),
                                  .id = stmt.Text(1),
                                  .title = stmt.Text(4),
                                  .saved_at = stmt.Int64(2),
                                  .deleted = stmt.Int64(3) != 0});
  }
  return out;
}

Result<std::optional<Snapshot>> ReadSnapshot(Database::Connection& conn, const std::string& scope,
                                             int64_t key, int64_t since) {
  // Scope and age are tested along with the key, so a key kept from an earlier list finds nothing
  // once its snapshot is past the cutoff, even while the row still exists.
  auto q = conn.Prepare(
      "SELECT id,content,saved,deleted FROM history WHERE rowid=? AND scope=? AND saved>=?");
  if (!q) return q.error();
  auto& stmt = q.value().Bind(key, scope, since);
  auto row = stmt.Step();
  if (!row) return row.error();
  // No match is a success holding an empty optional, which callers can tell from a failed read.
  if (!row.value()) return std::optional<Snapshot>();
  return std::optional<Snapshot>(Snapshot{.id = stmt.Text(0),
                                          .content = stmt.Text(1),
                                          .saved_at = stmt.Int64(2),
                                          .deleted = stmt.Int64(3) != 0});
}

}  // namespace zq
