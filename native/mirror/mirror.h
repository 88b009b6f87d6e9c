#pragma once

// The folder mirror service ("Mirror" on the bridge): for each account scope
// with a mirror folder, keeps the folder's Markdown files and the scope's
// notes in step both ways. Vault writes reach the folder inside the writing
// call (OnVaultChange); a scan every interval brings other programs' edits,
// new files, moves and deletions into the vault without echoing them back,
// and announces the changed notes through emit.
//
// Locks: open_mu_ serialises opening and stopping watches (Get, Set, Clear,
// Close), so one scope's folder is opened and reconciled once. mu_ guards
// only the table of watches and is held briefly. Each watch's own mutex is
// held for a whole scan, reconciliation or vault change. mu_ is never taken
// while a watch's mutex is held, and a watch's mutex never while mu_ is.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "mirror/file_system.h"
#include "mirror/folder_sync.h"
#include "mirror/mirror_config.h"
#include "mirror/mirror_watch.h"
#include "vault/vault.h"

namespace zq {

/// Even where a change feed reports nothing, a folder is walked in full at
/// least this often, in case the feed missed something.
inline constexpr std::chrono::seconds kFullWalkEvery{30};

class Mirror {
 public:
  /// Announces the ids an import wrote to the vault, in order.
  using Emit =
      std::function<void(const std::string& scope, const std::vector<std::string>& changed_ids)>;
  /// Asks the user for one folder: its path, or nothing when cancelled.
  using ChooseFolder = std::function<Result<std::optional<std::string>>(const std::string& title,
                                                                        const std::string& start)>;

  struct Options {
    std::chrono::milliseconds interval{750};
    FileSystem* fs = nullptr;  // the real file system when null
    MirrorLog log;             // plain lines on standard error when empty
  };

  Mirror(Vault& vault, Emit emit, ChooseFolder choose, Options options);
  ~Mirror();
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;

  /// Mirroring is available on this platform.
  bool Supported() { return true; }
  /// The scope's folder ("" when none), its watch started if not running.
  /// Fails with "mirroring paused: ..." while the watch is paused.
  Result<std::string> Get(const std::string& scope) EXCLUDES(open_mu_, mu_);
  /// Lets the user choose the scope's folder; the previous one (or "") when
  /// the dialog is cancelled.
  Result<std::string> Pick(const std::string& scope) EXCLUDES(open_mu_, mu_);
  /// Makes dir the scope's folder and (re)starts its watch. The folder stays
  /// stored when opening it fails; the next Get tries again.
  Status Set(const std::string& scope, const std::string& dir) EXCLUDES(open_mu_, mu_);
  /// Stops mirroring the scope; the folder's files stay as they are.
  Status Clear(const std::string& scope) EXCLUDES(open_mu_, mu_);
  /// Stops every watch, waiting for running scans; for the host at exit.
  void Close() EXCLUDES(open_mu_, mu_);

  /// The vault's change notification: writes or removes the note's file.
  /// Failures are logged, never returned: the vault already committed.
  void OnVaultChange(const std::string& scope, const std::string& id, const std::string& content,
                     bool deleted) EXCLUDES(mu_);

  /// Runs one periodic scan of the scope's folder at once and answers the
  /// ids it imported (without emitting them). For tests and benchmarks.
  std::vector<std::string> ScanNow(const std::string& scope) EXCLUDES(mu_);

 private:
  struct Runner {
    std::shared_ptr<MirrorWatch> watch;
    Mutex stop_mu;
    std::condition_variable_any stop_cv;
    bool stop GUARDED_BY(stop_mu) = false;
    std::thread thread;
  };

  Result<std::string> GetLocked(const std::string& scope) REQUIRES(open_mu_);
  Status EnsureWatching(const std::string& scope, const std::string& dir) REQUIRES(open_mu_);
  void StopWatch(const std::string& scope) REQUIRES(open_mu_);
  void Stop(const std::shared_ptr<Runner>& runner);
  void Loop(const std::shared_ptr<Runner>& runner);
  std::vector<std::string> Scan(MirrorWatch& watch);
  void WriteMissed(MirrorWatch& watch, const std::vector<std::string>& imported)
      REQUIRES(watch.mu());
  std::shared_ptr<MirrorWatch> Find(const std::string& scope) EXCLUDES(mu_);
  void Log(const std::string& line) const;

  Vault& vault_;
  MirrorConfig config_;
  Emit emit_;
  ChooseFolder choose_;
  const std::chrono::milliseconds interval_;
  FileSystem& fs_;
  MirrorLog log_;

  Mutex open_mu_;
  bool closed_ GUARDED_BY(open_mu_) = false;
  Mutex mu_;
  std::map<std::string, std::shared_ptr<Runner>> watches_ GUARDED_BY(mu_);
};

}  // namespace zq
