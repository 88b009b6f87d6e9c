/*
 * Keeps one watch per scope and carries changes both ways between the vault and a folder. Get and
 * Set go through EnsureWatching, which opens and reconciles the folder, then starts a thread that
 * scans it at a fixed interval; a scan imports outside edits first and then writes out notes still
 * waiting. Vault writes arrive through OnVaultChange on the writer's thread and go straight to the
 * note's file. Both directions take the watch's mutex and share its list of missed ids, where an
 * id stays until it has been handled, so a later healthy scan catches up on paused or failed
 * writes.
 */
#include "mirror/mirror.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "mirror/naming.h"

namespace zq {

// Starts no watch by itself; the first Get or Set of a scope does. The vault and a given file
// system are held by reference and must outlive the mirror.
Mirror::Mirror(Vault& vault, Emit emit, ChooseFolder choose, Options options)
    : vault_(vault),
      config_(vault.database()),
      emit_(std::move(emit)),
      choose_(std::move(choose)),
      interval_(options.interval),
      fs_(options.fs != nullptr ? *options.fs : RealFileSystem()),
      log_(std::move(options.log)) {
  if (!log_)
    log_ = [](std::string_view line) {
      std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    };
}

// The scan threads use this object, so they are joined before its members go.
Mirror::~Mirror() {
  Close();
}

void Mirror::Log(const std::string& line) const {
  log_(line);
}

Result<std::string> Mirror::Get(const std::string& scope) {
  MutexLock open(open_mu_);
  return GetLocked(scope);
}

Result<std::string> Mirror::GetLocked(const std::string& scope) {
  auto dir = config_.Read(scope);
  if (!dir) return dir.error();
  if (!dir.value()) return std::string();
  if (auto st = EnsureWatching(scope, *dir.value()); !st) return st.error();
  return *dir.value();
}

Result<std::string> Mirror::Pick(const std::string& scope) {
  std::string current;
  // A failed Get, such as one for a paused mirror, only leaves the start path empty, so the user
  // can still choose another folder.
  if (auto got = Get(scope)) current = got.value();
  if (!choose_) return current;
  // The dialog may stay open for long: no lock is held while it is.
  auto chosen = choose_("Choose Mirror Folder", current);
  if (!chosen) return chosen.error();
  if (!chosen.value() || chosen.value()->empty()) return current;
  if (auto st = Set(scope, *chosen.value()); !st) return st.error();
  return CleanPath(*chosen.value());
}

// The path is checked and stored before the old watch is stopped, so a bad path or a failed store
// leaves the current mirror running. StopWatch runs even for the same folder, which gives a paused
// watch a fresh start.
Status Mirror::Set(const std::string& scope, const std::string& dir) {
  const std::string clean = CleanPath(dir);
  auto stat = fs_.Stat(clean);
  if (!stat) return stat.error();
  if (stat.value().type != FileType::kDirectory)
    return Error{"mirror path must be a directory", ErrorCode::kInvalidArgument};
  MutexLock open(open_mu_);
  if (auto st = config_.Store(scope, clean); !st) return st;
  StopWatch(scope);
  return EnsureWatching(scope, clean);
}

Status Mirror::Clear(const std::string& scope) {
  MutexLock open(open_mu_);
  StopWatch(scope);
  return config_.Remove(scope);
}

void Mirror::Close() {
  MutexLock open(open_mu_);
  // From here on EnsureWatching refuses, so a later Get or Set cannot start a new watch.
  closed_ = true;
  std::map<std::string, std::shared_ptr<Runner>> taken;
  {
    MutexLock lock(mu_);
    // Emptied under mu_ but stopped outside it, because Stop may wait for a whole scan.
    taken.swap(watches_);
  }
  for (auto& [scope, runner] : taken) Stop(runner);
}

std::shared_ptr<MirrorWatch> Mirror::Find(const std::string& scope) {
  MutexLock lock(mu_);
  auto it = watches_.find(scope);
  return it == watches_.end() ? nullptr : it->second->watch;
}

Status Mirror::EnsureWatching(const std::string& scope, const std::string& dir) {
  if (closed_) return Error{"mirror closed"};
  if (auto running = Find(scope); running && running->dir() == dir) {
    MutexLock hold(running->mu());
    if (!running->paused().empty())
      return Error{"mirroring paused: " + running->paused(), ErrorCode::kBusy};
    return {};
  }
  StopWatch(scope);

  auto runner = std::make_shared<Runner>();
  runner->watch = std::make_shared<MirrorWatch>(scope, dir, fs_);
  MirrorWatch& watch = *runner->watch;
  std::vector<std::string> changed;
  {
    MutexLock hold(watch.mu());
    // Registered before reconciling: a vault write meanwhile finds the watch
    // and waits for its mutex, then mirrors onto the reconciled folder.
    {
      MutexLock lock(mu_);
      watches_[scope] = runner;
    }
    Status opened = watch.OpenFolder();
    if (opened) opened = watch.LoadIndex();
    if (opened) opened = ReconcileInitial(watch, vault_, changed, log_);
    watch.CloseFolder();
    if (!opened) {
      // A vault write that found this watch may be waiting for its mutex; the mark makes it return
      // without touching the folder.
      watch.MarkClosed();
      MutexLock lock(mu_);
      if (auto it = watches_.find(scope); it != watches_.end() && it->second == runner) {
        watches_.erase(it);
      }
      return opened;
    }
  }
  {
    MutexLock hold(watch.mu());
    watch.SetFeed(fs_.OpenChangeFeed(dir));
    watch.last_walk() =
        std::chrono::steady_clock::now() - kFullWalkEvery;  // walk at the first tick
  }
  // Started last, so a folder that failed to open never has a thread. The lambda's shared pointer
  // keeps the runner alive until Loop returns.
  runner->thread = std::thread([this, runner] { Loop(runner); });
  // Runs with open_mu_ held: the callback must not call Get, Pick, Set, Clear or Close on this
  // thread.
  if (!changed.empty() && emit_) emit_(scope, changed);
  return {};
}

void Mirror::StopWatch(const std::string& scope) {
  std::shared_ptr<Runner> runner;
  {
    MutexLock lock(mu_);
    auto it = watches_.find(scope);
    if (it == watches_.end()) return;
    runner = std::move(it->second);
    watches_.erase(it);
  }
  Stop(runner);
}

// Lets a scan in progress finish, then marks the watch closed under its mutex, which also waits
// out a running vault change. It must not run on the runner's own thread, which cannot join
// itself.
void Mirror::Stop(const std::shared_ptr<Runner>& runner) {
  {
    MutexLock guard(runner->stop_mu);
    runner->stop = true;
  }
  runner->stop_cv.notify_all();
  if (runner->thread.joinable()) runner->thread.join();
  MutexLock hold(runner->watch->mu());
  runner->watch->MarkClosed();
}

void Mirror::Loop(const std::shared_ptr<Runner>& runner) {
  auto next = std::chrono::steady_clock::now() + interval_;
  for (;;) {
    {
      std::unique_lock<Mutex> guard(runner->stop_mu);
      runner->stop_mu.AssertHeld();
      // Rechecks the flag after each wakeup, since a condition variable can wake without cause.
      while (!runner->stop) {
        if (runner->stop_cv.wait_until(guard, next) == std::cv_status::timeout) break;
      }
      if (runner->stop) return;
    }
    std::vector<std::string> changed = Scan(*runner->watch);
    if (!changed.empty() && emit_) emit_(runner->watch->scope(), changed);
    // A scan longer than the period delays the next one; missed ticks are
    // not made up.
    auto now = std::chrono::steady_clock::now();
    // With a 750 ms interval, a scan due at 750 that ends at 900 is followed by one at 1500; if it
    // ends at 1600, 1500 has passed and the next is due at 2350.
    next += interval_;
    if (next < now) next = now + interval_;
  }
}

std::vector<std::string> Mirror::ScanNow(const std::string& scope) {
  auto watch = Find(scope);
  return watch ? Scan(*watch) : std::vector<std::string>();
}

std::vector<std::string> Mirror::Scan(MirrorWatch& watch) {
  std::vector<std::string> changed;
  MutexLock hold(watch.mu());
  if (watch.closed()) return changed;
  // An idle folder costs nothing where its changes can be observed: it is
  // walked only when something happened in it, and now and then regardless.
  const auto now = std::chrono::steady_clock::now();
  ChangeFeed* feed = watch.feed();
  const bool quiet = feed != nullptr && !feed->Changed();
  // A paused watch is checked on every tick even when the feed is quiet, so a folder that comes
  // back is noticed.
  if (quiet && watch.paused().empty() && now - watch.last_walk() < kFullWalkEvery) {
    return changed;
  }
  Status healthy = watch.OpenFolder();
  if (healthy) healthy = watch.CheckIndex();
  if (!healthy) {
    // The folder root or .zelva vanished (a drive unmounted, a share gone)
    // or the index was replaced: nothing is imported, nothing deleted. Said
    // once, not on every tick.
    if (watch.paused() != healthy.message()) Log("mirror scan: " + healthy.message());
    watch.Pause(healthy.message(), false);
    watch.CloseFolder();
    return changed;
  }
  if (!watch.paused().empty()) {
    // A sticky pause outlasts a healthy check and blocks the import; any other pause ends here by
    // itself.
    if (watch.sticky_pause()) {
      watch.CloseFolder();
      return changed;
    }
    watch.Resume();
    Log("mirror: resumed " + watch.dir());
  }
  std::vector<std::string> dirs;
  // On an error, changed still holds the ids already written, and they are returned so that they
  // get announced.
  if (auto st = ImportFiles(watch, vault_, nullptr, changed, log_, &dirs); !st) {
    Log("mirror scan: " + st.message());
  } else {
    // Follows the import because WriteMissed needs the imported ids to tell which notes the folder
    // has already overwritten.
    WriteMissed(watch, changed);
    watch.last_walk() = now;
    if (feed != nullptr) {
      feed->Track(std::string(kMetaDir));
      // Repeated after each successful walk, so that folders created since the last one are
      // observed too.
      for (const auto& dir : dirs) feed->Track(dir);
    }
  }
  watch.CloseFolder();
  return changed;
}

void Mirror::WriteMissed(MirrorWatch& watch, const std::vector<std::string>& imported) {
  if (watch.missed().empty()) return;
  // A copy, because the loop erases from the watch's own set.
  const std::set<std::string> missed = watch.missed();
  for (const std::string& id : missed) {
    // A file changed meanwhile was just imported over the note: the folder
    // won, as it would have in a scan before the change.
    if (std::find(imported.begin(), imported.end(), id) != imported.end()) {
      watch.missed().erase(id);
      continue;
    }
    auto note = vault_.Read(watch.scope(), id);
    if (!note) {
      Log("mirror write: " + note.message());
      // A failed vault read ends the pass and leaves this and the remaining ids listed, while a
      // failed file write or removal skips just its own id.
      return;
    }
    if (note.value()) {
      auto exported = watch.Export(id, note.value()->content);
      if (!exported) {
        Log("mirror write: " + exported.message());
        continue;
      }
      if (exported.value()) {
        if (auto st =
                KeepDisplaced(vault_, watch.scope(), id, *exported.value(), note.value()->content);
            !st) {
          Log("mirror write: " + st.message());
        }
      }
    } else if (const std::string* bound = watch.PathOf(id)) {
      // The note is gone from the vault, so its file goes too. An id with neither note nor file
      // simply leaves the list.
      const std::string path = *bound;
      auto removed = watch.folder().Remove(path);
      if (!removed) {
        Log("mirror delete: " + removed.message());
        continue;
      }
      watch.Forget(path);
    }
    watch.missed().erase(id);
  }
  if (auto st = watch.SaveIndex(); !st) Log("mirror index: " + st.message());
}

void Mirror::OnVaultChange(const std::string& scope, const std::string& id,
                           const std::string& content, bool deleted) {
  auto found = Find(scope);
  if (!found) return;
  MirrorWatch& watch = *found;
  MutexLock hold(watch.mu());
  if (watch.closed()) return;
  // Until it is mirrored, the note stays on the list the next healthy scan
  // writes out.
  watch.missed().insert(id);
  if (!watch.paused().empty()) {
    Log("mirror: mirroring paused: " + watch.paused());
    return;
  }
  if (auto st = watch.OpenFolder(); !st) {
    Log("mirror: " + st.message());
    return;
  }
  // Closes the folder on every return below; the watch's mutex is still held.
  struct Closer {
    MirrorWatch& w;
    ~Closer() NO_THREAD_SAFETY_ANALYSIS { w.CloseFolder(); }
  } closer{watch};
  if (auto st = watch.CheckIndex(); !st) {
    Log("mirror: " + st.message());
    return;
  }
  if (const std::string* bound = watch.PathOf(id)) {
    auto there = watch.folder().Lstat(*bound);
    // Only a successful lookup that finds nothing counts as moved; a failed Lstat does not.
    if (there && !there.value()) {
      // Moved by the user since the last scan: follow it before writing.
      auto files = WalkMarkdownFiles(watch.folder());
      if (!files) return;
      if (!MatchMoves(watch, files.value(), nullptr)) return;
    }
  }
  if (deleted) {
    // Asked again, because MatchMoves may have bound the note to a new path, and that is the file
    // to remove.
    const std::string* bound = watch.PathOf(id);
    if (bound == nullptr) {
      watch.missed().erase(id);
      return;
    }
    const std::string path = *bound;
    auto removed = watch.folder().Remove(path);
    if (!removed) {
      Log("mirror delete: " + removed.message());
      return;
    }
    watch.Forget(path);
  } else {
    auto exported = watch.Export(id, content);
    if (!exported) {
      Log("mirror write: " + exported.message());
      return;
    }
    if (exported.value()) {
      // Another program's edit that this write replaced stays in history.
      if (auto st = KeepDisplaced(vault_, scope, id, *exported.value(), content); !st) {
        Log("mirror write: " + st.message());
      }
    }
  }
  // Reached only once the file was written or removed; the failure returns above keep the id
  // listed for a later scan.
  watch.missed().erase(id);
  if (auto st = watch.SaveIndex(); !st) Log("mirror index: " + st.message());
}

}  // namespace zq
