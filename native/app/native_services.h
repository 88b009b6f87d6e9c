#pragma once

#include <memory>

#include "agents/agents.h"
#include "agents/posix_launcher.h"
#include "app/agents_binding.h"
#include "app/services.h"
#include "app/shell.h"
#include "app/updates_binding.h"
#include "mirror/mirror.h"
#include "vault/database.h"
#include "vault/vault.h"

namespace zq {

// The services of this build over notes.sqlite.
class NativeServices : public Services {
 public:
  // The shell gives the services their dialogs, broadcasts and page reloads.
  // `embedded` is the page inside the executable (the fallback while a
  // booted update is being verified).
  explicit NativeServices(Shell& shell, std::shared_ptr<const FileTree> embedded = nullptr,
                          UpdateSettings updates = UpdateSettings::FromBuild())
      : shell_(shell), updates_(shell, std::move(updates), std::move(embedded)) {}

  Status OpenNotes(const std::string& path) override;
  void CloseNotes() override;
  BoundService CreateVault() override;
  std::optional<BoundService> CreateMirror(
      std::function<void(const nlohmann::json& change)> changed) override;
  void CloseMirror() override;
  std::optional<BoundService> CreateAgents(const std::string& user_data) override;
  void ShutdownAgents() override;
  std::optional<BoundService> CreateUpdates() override;
  Status OpenUpdateCache(const std::string& path, std::string_view version) override;
  Result<std::shared_ptr<const FileTree>> BootUpdateCache() override;
  void AttachUpdateCache(std::string_view version) override;

 private:
  Shell& shell_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<Vault> vault_;
  PosixLauncher launcher_;
  ShellAgentDialogs agent_dialogs_{shell_};
  ShellProgressSink agent_progress_{shell_};
  std::unique_ptr<Agents> agents_;
  UpdateBinding updates_;
  std::unique_ptr<Mirror> mirror_;
};

// Exports the vault's page-facing methods as the "Vault" service.
BoundService BindVault(Vault& vault);

// Exports the mirror's methods as the "Mirror" service.
BoundService BindMirror(Mirror& mirror);

}  // namespace zq
