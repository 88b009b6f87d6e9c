#pragma once

// The mirror's only way to the file system, so tests can put faults in
// between. A Folder is one mirror folder opened as a confined root: every
// relative path it takes is resolved beneath it without following any
// symbolic link, so another program that swaps a folder on the way for a
// link can make an operation fail, never make it touch a file outside.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zq {

enum class FileType { kRegular, kDirectory, kSymlink, kOther };

/// What the mirror needs of a file's status. Device and inode identify the
/// file; modification time and size fingerprint its content cheaply.
struct FileStat {
  FileType type = FileType::kOther;
  int64_t mod_time_ns = 0;
  int64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};

struct DirEntry {
  std::string name;
  FileStat stat;  // of the entry itself, not of what a link points to
};

/// A file being written. Destroying it closes it without reporting errors.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status Write(std::string_view bytes) = 0;
  /// Flushes the content to stable storage.
  virtual Status Sync() = 0;
  /// The status of the open file (not of whatever its name names now).
  virtual Result<FileStat> Stat() = 0;
  virtual Status Close() = 0;
};

/// A directory opened as a confined root. Relative paths use "/" between
/// elements; the empty path is the root itself. An element "." or "..", an
/// absolute path or any symbolic link on the way fails the operation.
/// One Folder is used by one thread at a time.
class Folder {
 public:
  virtual ~Folder() = default;

  /// The status of the opened root itself.
  virtual Result<FileStat> StatRoot() = 0;
  /// The status of rel without following a link at its end; nothing when
  /// rel does not exist.
  virtual Result<std::optional<FileStat>> Lstat(std::string_view rel) = 0;
  /// The entries of the folder rel, without "." and "..".
  virtual Result<std::vector<DirEntry>> List(std::string_view rel) = 0;
  /// Creates the folder rel; false when something already exists there.
  virtual Result<bool> MakeDir(std::string_view rel, mode_t mode) = 0;
  /// The content of the regular file rel and its status as read; a link or
  /// any other kind of file fails.
  virtual Result<std::string> Read(std::string_view rel, FileStat* stat) = 0;
  /// Creates rel as a new file with mode; nothing when the name is taken.
  virtual Result<std::unique_ptr<WritableFile>> CreateNew(std::string_view rel, mode_t mode) = 0;
  /// Moves from onto to within one folder. When to exists, the two are
  /// swapped in one step where the file system can (answering true: from
  /// then names what to held); otherwise to is created or replaced (false).
  virtual Result<bool> Replace(std::string_view from, std::string_view to) = 0;
  /// Removes the file (or link) rel; false when it did not exist.
  virtual Result<bool> Remove(std::string_view rel) = 0;
  /// Flushes the folder rel's entries (names created, renamed or removed).
  virtual Status SyncDir(std::string_view rel) = 0;
  /// Flushes everything written to the file system holding the folder: one
  /// call for a batch of files instead of one flush per file and folder.
  virtual Status SyncAll() = 0;
};

/// Tells whether anything may have changed in a folder tree since it was
/// last asked, so an idle folder need not be walked. It only observes.
class ChangeFeed {
 public:
  virtual ~ChangeFeed() = default;
  /// Starts observing the folder rel (relative to the tree's root; "" is the
  /// root). Folders already observed are kept.
  virtual void Track(const std::string& rel) = 0;
  /// True when something changed since the last call, or when the feed may
  /// have missed changes (its queue overflowed, a folder could not be
  /// observed). Clears what it reports.
  virtual bool Changed() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Opens the folder at an absolute path as a confined root. The path
  /// itself may pass through links: it is what the user chose.
  virtual Result<std::unique_ptr<Folder>> OpenFolder(const std::string& path) = 0;
  /// The status of path, following links.
  virtual Result<FileStat> Stat(const std::string& path) = 0;
  /// A change feed for the tree at path, or null where changes cannot be
  /// observed reliably (network and user-space file systems report only
  /// local changes): such folders are walked on every scan.
  virtual std::unique_ptr<ChangeFeed> OpenChangeFeed(const std::string& path) { return nullptr; }
};

/// The real file system: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS
/// where the kernel has it, else a walk of O_NOFOLLOW opens.
FileSystem& RealFileSystem();

/// Text of a system error number, in lower case ("no such file or
/// directory").
Error SystemError(int error_number);

}  // namespace zq
