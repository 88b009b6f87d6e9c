#pragma once

#include <memory>

#include "app/services.h"
#include "app/shell.h"
#include "vault/database.h"
#include "vault/vault.h"

namespace zq {

// The services of this build over notes.sqlite. The mirror, the agent
// registry and the update service are not part of it yet: they answer
// nullopt and start-up leaves them unbound.
class NativeServices : public Services {
 public:
  // The shell gives the services their dialogs, broadcasts and page reloads.
  explicit NativeServices(Shell& shell) : shell_(shell) {}

  Status OpenNotes(const std::string& path) override;
  void CloseNotes() override;
  BoundService CreateVault() override;
  std::optional<BoundService> CreateMirror(
      std::function<void(const nlohmann::json& change)> changed) override;
  void CloseMirror() override {}
  std::optional<BoundService> CreateAgents(const std::string& user_data) override;
  void ShutdownAgents() override {}
  std::optional<BoundService> CreateUpdates() override;
  Status OpenUpdateCache(const std::string& path, std::string_view version) override;
  Result<std::shared_ptr<const FileTree>> BootUpdateCache() override;
  void AttachUpdateCache(std::string_view version) override {}

 private:
  [[maybe_unused]] Shell& shell_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<Vault> vault_;
};

// Exports the vault's page-facing methods as the "Vault" service.
BoundService BindVault(Vault& vault);

}  // namespace zq
