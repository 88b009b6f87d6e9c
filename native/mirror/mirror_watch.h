#pragma once

// One mirror folder's bookkeeping: which file belongs to which note (the
// index, in memory and in .zelva/index.json), the fingerprint of every file
// as last written or read, and writing one note's file.
//
// Invariants, kept by Bind and Forget: ids_ and paths_ are exact inverses;
// every key of seen_ is a key of ids_; any change of ids_ sets index_dirty_.
// The index file may name a note file that does not exist yet, never the
// reverse: paths are bound and the index saved before files are written.
//
// Every method needs mu() held, and all but the folder opening need an open
// folder (OpenFolder). The folder is opened afresh for each pass and closed
// after it, so a removable drive is never kept busy between scans.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "mirror/disk_entry.h"
#include "mirror/file_system.h"
#include "mirror/mirror_index.h"

namespace zq {

inline constexpr std::string_view kMetaDir = ".zelva";
inline constexpr std::string_view kIndexPath = ".zelva/index.json";

class MirrorWatch {
 public:
  MirrorWatch(std::string scope, std::string dir, FileSystem& fs);

  const std::string& scope() const { return scope_; }
  /// The folder's path in clean form.
  const std::string& dir() const { return dir_; }
  Mutex& mu() RETURN_CAPABILITY(mu_) { return mu_; }

  /// Opens the folder for one pass. After the first opening, fails with
  /// "mirror folder unavailable" when the path no longer names the same
  /// folder (a drive unmounted, a share gone, the folder moved away).
  Status OpenFolder() REQUIRES(mu_);
  void CloseFolder() REQUIRES(mu_) { folder_.reset(); }
  Folder& folder() REQUIRES(mu_) { return *folder_; }

  /// Prepares .zelva (0700) and reads the index; a folder without one gets
  /// an empty index at once.
  Status LoadIndex() REQUIRES(mu_);
  /// Writes the index when it changed.
  Status SaveIndex() REQUIRES(mu_);
  /// Fails unless .zelva and the index file are still the ones this watch
  /// last read or wrote: same file, and unchanged since (another program
  /// replacing the index, or rewriting it in place, stops the mirroring).
  Status CheckIndex() REQUIRES(mu_);

  void Bind(const std::string& id, const std::string& path) REQUIRES(mu_);
  void Forget(const std::string& path) REQUIRES(mu_);
  void Remember(const std::string& path, const DiskEntry& entry) REQUIRES(mu_);

  /// The note's file path, choosing a free one from its first line when it
  /// has none ("plan.md", "plan (2).md", ...), and binding it. Does not save
  /// the index.
  Result<std::string> AssignPath(const std::string& id, std::string_view content) REQUIRES(mu_);
  /// Writes the content to the note's bound file and records its
  /// fingerprint. Answers content of that file that another program wrote
  /// since this watch last saw it and that the write replaced.
  Result<std::optional<std::string>> WriteNote(const std::string& id, std::string_view content)
      REQUIRES(mu_);
  /// WriteNote for many notes (id, content) with one flush per batch
  /// instead of one per file. Answers the displaced texts by id.
  Result<std::vector<std::pair<std::string, std::string>>> WriteNotes(
      const std::vector<std::pair<std::string, std::string_view>>& notes) REQUIRES(mu_);
  /// AssignPath, SaveIndex, WriteNote.
  Result<std::optional<std::string>> Export(const std::string& id, std::string_view content)
      REQUIRES(mu_);

  const IndexMap& ids() const REQUIRES(mu_) { return ids_; }
  const std::map<std::string, std::string>& paths() const REQUIRES(mu_) { return paths_; }
  const std::unordered_map<std::string, DiskEntry>& seen() const REQUIRES(mu_) { return seen_; }
  /// The path bound to id, or nothing.
  const std::string* PathOf(const std::string& id) const REQUIRES(mu_);

  /// Files left alone because they are not UTF-8 text, by fingerprint, so a
  /// scan reports each one once and not on every tick.
  std::unordered_map<std::string, DiskEntry>& skipped() REQUIRES(mu_) { return skipped_; }

  /// Why the watch stopped mirroring for now (empty while healthy). A sticky
  /// pause ends only when the folder is chosen again.
  const std::string& paused() const REQUIRES(mu_) { return paused_; }
  bool sticky_pause() const REQUIRES(mu_) { return sticky_; }
  void Pause(std::string reason, bool sticky) REQUIRES(mu_);
  void Resume() REQUIRES(mu_);

  /// Notes whose vault change could not be mirrored (paused, folder
  /// unavailable, a write failed); the next healthy scan writes them.
  std::set<std::string>& missed() REQUIRES(mu_) { return missed_; }

  /// Observes the folder between scans (null: walk on every scan).
  ChangeFeed* feed() REQUIRES(mu_) { return feed_.get(); }
  void SetFeed(std::unique_ptr<ChangeFeed> feed) REQUIRES(mu_) { feed_ = std::move(feed); }
  /// When the folder was last walked in full (steady clock).
  std::chrono::steady_clock::time_point& last_walk() REQUIRES(mu_) { return last_walk_; }

  /// Set when the watch was stopped or never finished loading; a vault
  /// change that waited for mu() then does nothing.
  bool closed() const REQUIRES(mu_) { return closed_; }
  void MarkClosed() REQUIRES(mu_) { closed_ = true; }

 private:
  const std::string scope_;
  const std::string dir_;
  FileSystem& fs_;

  Mutex mu_;
  std::unique_ptr<Folder> folder_ GUARDED_BY(mu_);
  std::optional<FileStat> root_ GUARDED_BY(mu_);  // identity of the folder when loaded
  IndexMap ids_ GUARDED_BY(mu_);
  std::map<std::string, std::string> paths_ GUARDED_BY(mu_);
  std::unordered_map<std::string, DiskEntry> seen_ GUARDED_BY(mu_);
  std::unordered_map<std::string, DiskEntry> skipped_ GUARDED_BY(mu_);
  bool index_dirty_ GUARDED_BY(mu_) = false;
  std::optional<FileStat> index_file_ GUARDED_BY(mu_);
  std::string paused_ GUARDED_BY(mu_);
  bool sticky_ GUARDED_BY(mu_) = false;
  bool closed_ GUARDED_BY(mu_) = false;
  std::set<std::string> missed_ GUARDED_BY(mu_);
  std::unique_ptr<ChangeFeed> feed_ GUARDED_BY(mu_);
  std::chrono::steady_clock::time_point last_walk_ GUARDED_BY(mu_);
};

}  // namespace zq
