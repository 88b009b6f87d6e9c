#pragma once

// The note vault: notes of every account scope with revisions, a 30-day
// history of replaced texts, soft deletes that wait for sync, and the sync
// client's opaque state, all in one notes database.
//
// Thread-safe: calls may come from any thread; the database connection runs
// them one at a time. Every writing call is one transaction.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "vault/clock.h"
#include "vault/database.h"
#include "vault/history_summaries.h"
#include "vault/note.h"

namespace zq {

class Vault {
 public:
  /// Told of every committed Write (deleted false, the new content) and
  /// Delete (deleted true, empty content). It runs on the writer's thread
  /// after the commit and after the connection is released, so it may itself
  /// use the vault or wait on anything that does; it cannot fail the write.
  using ChangeHandler = std::function<void(const std::string& scope, const std::string& id,
                                           const std::string& content, bool deleted)>;

  /// History checkpoints of one note are at least this far apart, unless
  /// forced or the text shrinks to less than half.
  static constexpr int64_t kCheckpointInterval = 60'000;
  /// Snapshots older than this are no longer listed and get pruned.
  static constexpr int64_t kHistoryRetention = 2'592'000'000;

  explicit Vault(std::shared_ptr<Database> db, Clock clock = SystemMillis);

  /// Installs the change notification (empty to remove it).
  void SetOnChange(ChangeHandler handler);

  /// The database, for other stores that keep tables in it.
  Database& database() { return *db_; }

  /// Live notes of scope, most recently updated first, with id, title, rev
  /// and updated_at only (content empty, created_at 0). Never reads texts.
  Result<std::vector<Note>> List(const std::string& scope);
  /// The live note, or nothing when it is missing or deleted.
  Result<std::optional<Note>> Read(const std::string& scope, const std::string& id);
  /// Creates or replaces a note (reviving a deleted one) with a new rev,
  /// taking a history checkpoint of the replaced text when one is due (always
  /// when force is set and the text changes), then notifies.
  Result<Note> Write(const std::string& scope, const std::string& id, const std::string& title,
                     const std::string& content, bool force);
  /// Many forced writes in one transaction, all or none, each stored as
  /// Write(scope, id, title, content, true) would store it, then one
  /// notification per written note. With keep_live, a note that is live in
  /// the vault is left as it is and its place in the answer is empty: a
  /// first sync takes in thousands of notes new to the device this way, the
  /// check and the write in one step.
  Result<std::vector<std::optional<Note>>> WriteMany(const std::string& scope,
                                                     const std::vector<NoteWrite>& writes,
                                                     bool keep_live);
  /// Soft-deletes a note with a new rev; the deletion is pending for sync
  /// unless base_rev is 0. Deleting a note that never existed succeeds and
  /// creates nothing. Then notifies.
  Status Delete(const std::string& scope, const std::string& id, int64_t base_rev);
  /// Deletions waiting to be sent to the sync server.
  Result<std::vector<Deletion>> Pending(const std::string& scope);
  /// Snapshots of all of scope's notes from the last 30 days, newest first.
  /// History's entries without their texts, for listing; each carries the
  /// key HistorySnapshot takes.
  Result<std::vector<SnapshotSummary>> HistorySummaries(const std::string& scope);
  /// One entry of History by its key, or null when it is gone.
  Result<std::optional<Snapshot>> HistorySnapshot(const std::string& scope, int64_t key);
  Result<std::vector<Snapshot>> History(const std::string& scope);
  /// The stored value, or the empty string when the key is absent.
  Result<std::string> ReadSyncState(const std::string& key);
  Status WriteSyncState(const std::string& key, const std::string& value);
  /// Many values in one transaction, all or none: keys[i] gets values[i].
  /// One commit for all of them, where one call each would wait for a
  /// synchronous commit per value.
  Status WriteSyncStates(const std::vector<std::string>& keys,
                         const std::vector<std::string>& values);

  /// Write and Delete without the change notification, for the mirror's own
  /// imports.
  Result<Note> WriteNoNotify(const std::string& scope, const std::string& id,
                             const std::string& title, const std::string& content, bool force);
  Status DeleteNoNotify(const std::string& scope, const std::string& id, int64_t base_rev);

  /// One change of ApplyNoNotify: a forced write of title and content, or a
  /// soft delete with base_rev as its deletion base.
  struct BatchChange {
    std::string id;
    std::string title;
    std::string content;
    bool deleted = false;
    int64_t base_rev = 0;
  };
  /// Runs many forced changes as one transaction, all or none, without the
  /// change notification: the mirror imports a folder this way instead of
  /// paying one synchronous commit per file.
  Status ApplyNoNotify(const std::string& scope, const std::vector<BatchChange>& changes);

 private:
  // What one change does; the four writing methods differ only in these.
  struct ChangeOptions {
    enum class Kind { kWrite, kDelete };
    Kind kind = Kind::kWrite;
    // Takes a checkpoint whenever the text changes, not only when one is due.
    bool force = false;
    // For a deletion: the server revision it is based on; 0 leaves nothing
    // pending for sync.
    int64_t delete_base = 0;
  };

  // The one transaction behind the single writing methods.
  Result<Note> Change(const std::string& scope, const std::string& id, const std::string& title,
                      const std::string& content, const ChangeOptions& options);
  // One change inside the caller's transaction; ApplyNoNotify runs many.
  Result<Note> ChangeInTransaction(Database::Connection& conn, int64_t now,
                                   const std::string& scope, const std::string& id,
                                   const std::string& title, const std::string& content,
                                   const ChangeOptions& options);
  void Notify(const std::string& scope, const std::string& id, const std::string& content,
              bool deleted);

  std::shared_ptr<Database> db_;
  Clock clock_;
  Mutex handler_mu_;  // never held while the handler runs
  ChangeHandler on_change_ GUARDED_BY(handler_mu_);
};

}  // namespace zq
