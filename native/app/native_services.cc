#include "app/native_services.h"

#include "app/service_binder.h"
#include "base/log.h"
#include "vault/notes_backups.h"
#include "vault/notes_db.h"

namespace zq {

BoundService BindVault(Vault& vault) {
  return ServiceBinder("Vault", vault)
      .Method("List", &Vault::List)
      .Method("Read", &Vault::Read)
      .Method("Write", &Vault::Write)
      .Method("Delete", &Vault::Delete)
      .Method("Pending", &Vault::Pending)
      .Method("History", &Vault::History)
      .Method("HistorySummaries", &Vault::HistorySummaries)
      .Method("HistorySnapshot", &Vault::HistorySnapshot)
      .Method("ReadSyncState", &Vault::ReadSyncState)
      .Method("WriteSyncState", &Vault::WriteSyncState)
      .Take();
}

Status NativeServices::OpenNotes(const std::string& path) {
  auto db = OpenDb(path);
  if (!db) return db.error();
  db_ = std::move(db).value();
  // A copy a day, made only once the file has opened and passed its checks.
  if (auto st = NotesBackups(NotesBackups::FolderFor(path)).BackUpIfDue(*db_); !st) {
    LogLine("notes backup: " + st.message());
  }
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

std::optional<BoundService> NativeServices::CreateAgents(const std::string&) {
  return std::nullopt;
}

std::optional<BoundService> NativeServices::CreateUpdates() {
  return std::nullopt;
}

Status NativeServices::OpenUpdateCache(const std::string&, std::string_view) {
  return Error{"updates are not part of this build"};
}

Result<std::shared_ptr<const FileTree>> NativeServices::BootUpdateCache() {
  return Error{"updates are not part of this build"};
}

}  // namespace zq
