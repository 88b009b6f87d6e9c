#include "mirror/mirror_config.h"

namespace zq {

Result<std::optional<std::string>> MirrorConfig::Read(const std::string& scope) {
  auto conn = db_.lock();
  auto q = conn.prepare("SELECT dir FROM mirror_config WHERE scope=?");
  if (!q) return q.error();
  auto& stmt = q.value().bind(scope);
  auto row = stmt.step();
  if (!row) return row.error();
  if (!row.value()) return std::optional<std::string>();
  return std::optional<std::string>(stmt.text(0));
}

Status MirrorConfig::Store(const std::string& scope, const std::string& dir) {
  auto conn = db_.lock();
  auto q = conn.prepare(
      "INSERT INTO mirror_config(scope,dir) VALUES(?,?) ON CONFLICT(scope) DO UPDATE SET "
      "dir=excluded.dir");
  if (!q) return q.error();
  return q.value().bind(scope, dir).run();
}

Status MirrorConfig::Remove(const std::string& scope) {
  auto conn = db_.lock();
  auto q = conn.prepare("DELETE FROM mirror_config WHERE scope=?");
  if (!q) return q.error();
  return q.value().bind(scope).run();
}

}  // namespace zq
