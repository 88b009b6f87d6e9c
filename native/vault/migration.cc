/*
 * Rewrites the IDs in notes and history to what MigrateNoteId returns, once per database, with a
 * user_version above 0 marking it done. One transaction spans the check, the renames and the mark.
 * The new IDs are first collected and tested for collisions within each scope, and only then are
 * rows changed. An early return with an error rolls back through the destructor of tx.
 */
#include "vault/migration.h"

#include <map>
#include <string>
#include <utility>

#include "vault/note_id.h"

namespace zq {

Status MigrateNoteIDs(Database::Connection& conn) {
  Transaction tx(conn);
  if (auto st = tx.Begin(); !st) return st;

  {
    auto version = conn.Prepare("PRAGMA user_version");
    if (!version) return version.error();
    auto row = version.value().Step();
    if (!row) return row.error();
    if (row.value() && version.value().Int64(0) > 0) return tx.Rollback();
  }

  // (scope, new id) -> old id. Identifiers that are already current map to
  // themselves and so also count against duplicates.
  std::map<std::pair<std::string, std::string>, std::string> renames;
  {
    // UNION drops repeats, so a note with rows in both tables yields one pair and is not mistaken
    // for a duplicate.
    auto pairs = conn.Prepare("SELECT scope,id FROM notes UNION SELECT scope,id FROM history");
    if (!pairs) return pairs.error();
    for (;;) {
      auto row = pairs.value().Step();
      if (!row) return row.error();
      if (!row.value()) break;
      std::string scope = pairs.value().Text(0);
      std::string id = pairs.value().Text(1);
      auto next = MigrateNoteId(scope, id);
      if (!next) return next.error();
      auto [it, added] = renames.try_emplace({scope, std::move(next).value()}, std::move(id));
      if (!added) return Error{"duplicate note ID during migration"};
    }
  }

  for (const auto& [key, oldID] : renames) {
    const auto& [scope, newID] = key;
    if (newID == oldID) continue;
    for (const char* sql : {"UPDATE notes SET id=? WHERE scope=? AND id=?",
                            "UPDATE history SET id=? WHERE scope=? AND id=?"}) {
      auto update = conn.Prepare(sql);
      if (!update) return update.error();
      if (auto st = update.value().Bind(newID, scope, oldID).Run(); !st) return st;
    }
  }

  // user_version is stored in the database file and commits with the renames, so a crash leaves
  // both or neither.
  if (auto st = conn.Exec("PRAGMA user_version=1"); !st) return st;
  return tx.Commit();
}

}  // namespace zq
