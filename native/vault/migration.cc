#include "vault/migration.h"

#include <map>
#include <string>
#include <utility>

#include "vault/note_id.h"

namespace zq {

Status migrateNoteIDs(Database::Lock& conn) {
  Transaction tx(conn);
  if (auto st = tx.begin(); !st) return st;

  {
    auto version = conn.prepare("PRAGMA user_version");
    if (!version) return version.error();
    auto row = version.value().step();
    if (!row) return row.error();
    if (row.value() && version.value().int64(0) > 0) return tx.rollback();
  }

  // (scope, new id) -> old id. Identifiers that are already current map to
  // themselves and so also count against duplicates.
  std::map<std::pair<std::string, std::string>, std::string> renames;
  {
    auto pairs = conn.prepare("SELECT scope,id FROM notes UNION SELECT scope,id FROM history");
    if (!pairs) return pairs.error();
    for (;;) {
      auto row = pairs.value().step();
      if (!row) return row.error();
      if (!row.value()) break;
      std::string scope = pairs.value().text(0);
      std::string id = pairs.value().text(1);
      auto next = migrateNoteID(scope, id);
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
      auto update = conn.prepare(sql);
      if (!update) return update.error();
      if (auto st = update.value().bind(newID, scope, oldID).run(); !st) return st;
    }
  }

  if (auto st = conn.exec("PRAGMA user_version=1"); !st) return st;
  return tx.commit();
}

}  // namespace zq
