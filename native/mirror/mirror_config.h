#pragma once

// The mirror folder of each account scope, kept in the notes database's
// mirror_config table (created when the database is opened).

#include <optional>
#include <string>

#include "base/result.h"
#include "vault/database.h"

namespace zq {

class MirrorConfig {
 public:
  explicit MirrorConfig(Database& db) : db_(db) {}

  /// The scope's folder, or nothing when it has none.
  Result<std::optional<std::string>> Read(const std::string& scope);
  Status Store(const std::string& scope, const std::string& dir);
  Status Remove(const std::string& scope);

 private:
  Database& db_;
};

}  // namespace zq
