#include "app/native_services.h"

#include "app/service_binder.h"
#include "notes_db.h"

namespace zq {

BoundService BindVault(Vault& vault) {
  return ServiceBinder("Vault", vault)
      .Method("List", &Vault::List)
      .Method("Read", &Vault::Read)
      .Method("Write", &Vault::Write)
      .Method("Delete", &Vault::Delete)
      .Method("Pending", &Vault::Pending)
      .Method("History", &Vault::History)
      .Method("ReadSyncState", &Vault::ReadSyncState)
      .Method("WriteSyncState", &Vault::WriteSyncState)
      .Take();
}

Status NativeServices::OpenNotes(const std::string& path) {
  auto db = openDB(path);
  if (!db) return db.error();
  db_ = std::move(db).value();
  return {};
}

void NativeServices::CloseNotes() {
  vault_.reset();
  db_.reset();
}

BoundService NativeServices::CreateVault() {
  vault_ = std::make_unique<Vault>(db_);
  return BindVault(*vault_);
}

std::optional<BoundService> NativeServices::CreateMirror(
    std::function<void(const nlohmann::json&)>) {
  return std::nullopt;
}

std::optional<BoundService> NativeServices::CreateAgents(const std::string& user_data) {
  agents_ = std::make_unique<Agents>(AgentsEnvironment::FromProcess(user_data), launcher_,
                                     agent_dialogs_, agent_progress_);
  return BindAgents(*agents_);
}

void NativeServices::ShutdownAgents() {
  if (agents_) agents_->Shutdown();
}

std::optional<BoundService> NativeServices::CreateUpdates() {
  return updates_.CreateService();
}

Status NativeServices::OpenUpdateCache(const std::string& path, std::string_view version) {
  return updates_.Open(path, version);
}

Result<std::shared_ptr<const FileTree>> NativeServices::BootUpdateCache() {
  return updates_.Boot();
}

void NativeServices::AttachUpdateCache(std::string_view version) {
  updates_.Attach(version);
}

}  // namespace zq
