#pragma once

// Replacing a file's content as one step, inside a confined folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "mirror/disk_entry.h"
#include "mirror/file_system.h"

namespace zq {

struct AtomicWrite {
  /// The written file's status, taken from its open descriptor after the
  /// flush, so it fingerprints exactly these bytes even if another program
  /// replaces the name right after.
  FileStat stat;
  /// Content that the write replaced although the caller did not know it
  /// (see WriteFileAtomic); the caller decides where it goes.
  std::optional<std::string> displaced;
};

/// Writes bytes to rel: parent folders made as needed (0755), a new
/// ".zelvaquip-<digits>.tmp" (0600) next to it written and flushed to stable
/// storage, then moved onto rel and the folder's entries flushed, so after a
/// power loss rel holds either the old or the new content, never an empty or
/// partial file. The temporary file is gone on every path.
///
/// Where the file system can, the move swaps the two files and the replaced
/// one is examined before it is removed: unless `known` fingerprints it (same
/// status or same hash) or it already held these bytes, its content is
/// returned in `displaced`. That is an edit another program made since the
/// caller last looked, which would otherwise vanish without a trace.
Result<AtomicWrite> WriteFileAtomic(Folder& folder, std::string_view rel, std::string_view bytes,
                                    const DiskEntry* known);

/// One file of WriteFilesAtomic.
struct PendingWrite {
  std::string rel;
  std::string_view bytes;
  const DiskEntry* known = nullptr;
};

/// WriteFileAtomic for many files at once, with two flushes of the whole
/// file system instead of two per file: all temporary files are written,
/// flushed, then moved into place, then the moves are flushed. On failure the
/// files already moved stay (each complete), the rest are not written, and
/// no temporary file remains. The results follow the order of files.
Result<std::vector<AtomicWrite>> WriteFilesAtomic(Folder& folder,
                                                  const std::vector<PendingWrite>& files);

/// True when name is one of WriteFileAtomic's temporary files.
bool IsTemporaryName(std::string_view name);

}  // namespace zq
