#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "app/file_tree.h"
#include "base/result.h"

namespace zq {

// The native services as start-up builds them, one step at a time. The
// program wires the real ones; tests record the order. A service that a build
// does not contain answers nullopt and is neither bound nor closed.
class Services {
 public:
  virtual ~Services() = default;

  // Opens notes.sqlite (schema, mirror table, identifier migration).
  virtual Status OpenNotes(const std::string& path) = 0;
  virtual void CloseNotes() = 0;

  // The vault over the open database.
  virtual BoundService CreateVault() = 0;

  // The mirror over the vault, polling every 750 ms; `changed` broadcasts a
  // MirrorChange to every page. Its vault-change handler becomes the vault's
  // change notification before either is bound.
  virtual std::optional<BoundService> CreateMirror(
      std::function<void(const nlohmann::json& change)> changed) = 0;
  virtual void CloseMirror() = 0;

  // The journal of unsaved typing in the user-data directory; none when it
  // cannot be opened (the page keeps its drafts itself then).
  virtual std::optional<BoundService> CreateJournal(const std::string& /*user_data*/) {
    return std::nullopt;
  }

  // The agent registry kept in the user-data directory.
  virtual std::optional<BoundService> CreateAgents(const std::string& user_data) = 0;
  virtual void ShutdownAgents() = 0;

  // The update service, still without a cache.
  virtual std::optional<BoundService> CreateUpdates() = 0;
  // Opens the update cache at path with the application version as target.
  virtual Status OpenUpdateCache(const std::string& path, std::string_view version) = 0;
  // Boots the cache: the files of a verified bundle, or null for none.
  virtual Result<std::shared_ptr<const FileTree>> BootUpdateCache() = 0;
  // Hands the opened cache to the update service with its first status.
  virtual void AttachUpdateCache(std::string_view version) = 0;
};

}  // namespace zq
