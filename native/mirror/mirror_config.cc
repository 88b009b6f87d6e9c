/*
 * Reads, upserts and deletes a scope's folder row through prepared statements. Each method holds
 * the connection from db_.Lock() until it returns, and hands a failed prepare or step back to its
 * caller as the error.
 */
#include "mirror/mirror_config.h"

namespace zq {

Result<std::optional<std::string>> MirrorConfig::Read(const std::string& scope) {
  auto conn = db_.Lock();
  auto q = conn.Prepare("SELECT dir FROM mirror_config WHERE scope=?");
  if (!q) return q.error();
  auto& stmt = q.value().Bind(scope);
  auto row = stmt.Step();
  if (!row) return row.error();
  // A step that succeeds without a row is not a failure: the scope simply has no folder.
  if (!row.value()) return std::optional<std::string>();
  return std::optional<std::string>(stmt.Text(0));
}

Status MirrorConfig::Store(const std::string& scope, const std::string& dir) {
  auto conn = db_.Lock();
  auto q = conn.Prepare(
      "INSERT INTO mirror_config(scope,dir) VALUES(?,?) ON CONFLICT(scope) DO UPDATE SET "
      "dir=excluded.dir");
  if (!q) return q.error();
  return q.value().Bind(scope, dir).Run();
}

Status MirrorConfig::Remove(const std::string& scope) {
  auto conn = db_.Lock();
  auto q = conn.Prepare("DELETE FROM mirror_config WHERE scope=?");
  if (!q) return q.error();
  return q.value().Bind(scope).Run();
}

}  // namespace zq
