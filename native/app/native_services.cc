/*
 * Owns the objects behind the page's services and hands out bindings to them. The notes have to be
 * opened before the vault is created, and the vault before the mirror, because each is built on
 * the one before; closing runs the other way. Vault changes reach the mirror through one callback,
 * and the mirror announces its own changes through another.
 */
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
      .Method("WriteMany", &Vault::WriteMany)
      .Method("Delete", &Vault::Delete)
      .Method("Pending", &Vault::Pending)
      .Method("History", &Vault::History)
      .Method("HistorySummaries", &Vault::HistorySummaries)
      .Method("HistorySnapshot", &Vault::HistorySnapshot)
      .Method("ReadSyncState", &Vault::ReadSyncState)
      .Method("WriteSyncState", &Vault::WriteSyncState)
      .Method("WriteSyncStates", &Vault::WriteSyncStates)
      .Take();
}

BoundService BindMirror(Mirror& mirror) {
  return ServiceBinder("Mirror", mirror)
      .Method("Supported", &Mirror::Supported)
      .Method("Get", &Mirror::Get)
      .Method("Pick", &Mirror::Pick)
      .Method("Set", &Mirror::Set)
      .Method("Clear", &Mirror::Clear)
      .Method("Close", &Mirror::Close)
      .Take();
}

Status NativeServices::OpenNotes(const std::string& path) {
  auto db = OpenDb(path);
  if (!db) return db.error();
  // Assigned after the error check, so a failed open leaves db_ as it was.
  db_ = std::move(db).value();
  // A copy a day, made only once the file has opened and passed its checks.
  if (auto st = NotesBackups(NotesBackups::FolderFor(path)).BackUpIfDue(*db_); !st) {
    // A failed backup does not fail the opening: the notes are usable without the copy.
    LogLine("notes backup: " + st.message());
  }
  return {};
}

// Releases in reverse order of creation: the mirror was built over the vault, and the vault over
// the database.
void NativeServices::CloseNotes() {
  mirror_.reset();
  vault_.reset();
  db_.reset();
}

BoundService NativeServices::CreateVault() {
  vault_ = std::make_unique<Vault>(db_);
  return BindVault(*vault_);
}

std::optional<BoundService> NativeServices::CreateMirror(
    std::function<void(const nlohmann::json&)> changed) {
  Mirror::Emit emit = [changed = std::move(changed)](const std::string& scope,
                                                     const std::vector<std::string>& ids) {
    // A standard exception from the broadcast ends here as a log line instead of travelling back
    // into the mirror that emitted the change.
    try {
      changed(nlohmann::json{{"scope", scope}, {"changedIds", ids}});
    } catch (const std::exception& e) {
      LogLine(std::string("mirror broadcast: ") + e.what());
    }
  };
  Mirror::ChooseFolder choose =
      [this](const std::string& title,
             const std::string& start) -> Result<std::optional<std::string>> {
    OpenDialogOptions options;
    options.title = title;
    options.default_path = start;
    options.folders = true;
    options.create_folders = true;
    auto chosen = shell_.OpenDialog(options);
    // Three outcomes stay apart: cancelling is a success with nullopt, another failure is passed
    // on as an error, and an empty list of choices gives an empty string.
    if (!chosen) {
      if (IsCancelled(chosen.error())) return std::optional<std::string>();
      return chosen.error();
    }
    if (chosen.value().empty()) return std::optional<std::string>(std::string());
    return std::optional<std::string>(chosen.value().front());
  };
  Mirror::Options options;
  options.log = [](std::string_view line) { LogLine(line); };
  mirror_ = std::make_unique<Mirror>(*vault_, std::move(emit), std::move(choose), options);
  // The callback holds a bare pointer to the mirror, so it must not run after the mirror is
  // destroyed.
  vault_->SetOnChange([mirror = mirror_.get()](const std::string& scope, const std::string& id,
                                               const std::string& content, bool deleted) {
    mirror->OnVaultChange(scope, id, content, deleted);
  });
  return BindMirror(*mirror_);
}

// Detaches the callback first, so vault writes made during or after the close no longer reach the
// mirror. The Mirror object itself stays until CloseNotes. Both checks allow a call when nothing
// was created.
void NativeServices::CloseMirror() {
  if (vault_) vault_->SetOnChange(nullptr);
  if (mirror_) mirror_->Close();
}

std::optional<BoundService> NativeServices::CreateJournal(const std::string& user_data) {
  journal_ = OpenJournal(user_data);
  if (!journal_) return std::nullopt;
  return BindJournal(*journal_);
}

// The launcher, dialogs and progress sink are members declared ahead of agents_, so they are
// destroyed after it.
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
