/*
 * Ties notes to files in one mirror folder and writes note text there. A pass opens the folder,
 * then loads or checks the index; exporting a note picks a path, saves the index and only then
 * writes the file. The maps ids_ (path to id), paths_ (id to path) and seen_ (path to fingerprint)
 * are the shared state, and index_dirty_ tells SaveIndex whether there is anything to write. Bound
 * paths go through SafeNotePath again before a write, because the disk may have changed since they
 * were bound.
 */
#include "mirror/mirror_watch.h"

#include <set>
#include <utility>

#include "mirror/atomic_write.h"
#include "mirror/naming.h"
#include "vault/note_id.h"

namespace zq {

MirrorWatch::MirrorWatch(std::string scope, std::string dir, FileSystem& fs)
    : scope_(std::move(scope)), dir_(std::move(dir)), fs_(fs) {}

Status MirrorWatch::OpenFolder() {
  // The old handle goes first, so a failure below leaves no folder open.
  folder_.reset();
  auto opened = fs_.OpenFolder(dir_);
  if (!opened) return opened.error();
  auto root = opened.value()->StatRoot();
  if (!root) return root.error();
  // root_ is empty until the first success, so the first folder is accepted as it is. A mismatch
  // keeps the old root_, so a later call can succeed once the original folder is back.
  if (root_ && (root_->device != root.value().device || root_->inode != root.value().inode)) {
    return Error{"mirror folder unavailable", ErrorCode::kIo};
  }
  root_ = root.value();
  folder_ = std::move(opened).value();
  return {};
}

Status MirrorWatch::LoadIndex() {
  if (auto made = folder_->MakeDir(kMetaDir, 0700); !made) return made.error();
  // MakeDir lets an existing .zelva pass, even a symbolic link, so the type is checked here.
  auto meta = folder_->Lstat(kMetaDir);
  if (!meta) return meta.error();
  if (!meta.value() || meta.value()->type != FileType::kDirectory) {
    return Error{"mirror metadata must be a local directory", ErrorCode::kIo};
  }
  ids_.clear();
  paths_.clear();
  seen_.clear();

  auto index = folder_->Lstat(kIndexPath);
  if (!index) return index.error();
  if (!index.value()) {
    // ids_ is empty, but without the flag SaveIndex would return early and no file would appear.
    index_dirty_ = true;
    return SaveIndex();
  }
  if (index.value()->type != FileType::kRegular) {
    return Error{"expected a regular .zelva/index.json", ErrorCode::kIo};
  }
  FileStat read_stat;
  auto text = folder_->Read(kIndexPath, &read_stat);
  if (!text) return text.error();
  index_file_ = read_stat;
  auto decoded = DecodeIndex(text.value());
  if (!decoded) return decoded.error();

  for (const auto& [path, id] : decoded.value()) {
    // A path must come back from SafeNotePath unchanged: "./a.md" cleans to "a.md" and "a.txt"
    // becomes "a.txt.md", so both are refused. The paths_ lookup catches a second file claiming
    // the same id.
    auto safe = SafeNotePath(*folder_, path);
    if (!safe || *safe != path || !IsNoteId(id) || paths_.contains(id)) {
      // paths_ may be half filled by now; emptying both maps keeps them inverse.
      ids_.clear();
      paths_.clear();
      return Error{"invalid or duplicate mirror mapping in .zelva/index.json"};
    }
    paths_[id] = path;
  }
  ids_ = std::move(decoded).value();
  index_dirty_ = false;
  return {};
}

Status MirrorWatch::SaveIndex() {
  if (!index_dirty_) return {};
  auto written = WriteFileAtomic(*folder_, kIndexPath, EncodeIndex(ids_), nullptr);
  if (!written) return written.error();
  // Recording the stat of our own write lets the next CheckIndex accept it. The flag is cleared
  // only after success, so a failed save is tried again by the next call.
  index_file_ = written.value().stat;
  index_dirty_ = false;
  return {};
}

Status MirrorWatch::CheckIndex() {
  auto meta = folder_->Lstat(kMetaDir);
  if (!meta || !meta.value() || meta.value()->type != FileType::kDirectory) {
    return Error{"mirror metadata directory unavailable", ErrorCode::kIo};
  }
  auto index = folder_->Lstat(kIndexPath);
  // Device and inode change when another file is renamed over the index.
  if (!index || !index.value() || index.value()->type != FileType::kRegular || !index_file_ ||
      index.value()->device != index_file_->device || index.value()->inode != index_file_->inode ||
      // Also a rewrite in place, which keeps the file's identity.
      index.value()->mod_time_ns != index_file_->mod_time_ns ||
      index.value()->size != index_file_->size) {
    return Error{"mirror index missing or replaced, reopen the mirror"};
  }
  return {};
}

void MirrorWatch::Bind(const std::string& id, const std::string& path) {
  auto old = paths_.find(id);
  // Binding the same path again leaves index_dirty_ alone, so exporting a bound note does not
  // rewrite the index.
  if (old != paths_.end() && old->second == path) return;
  if (old != paths_.end()) {
    // Moving a note from "a.md" to "b.md" drops the "a.md" entries here; otherwise ids_ would name
    // the note under two paths.
    ids_.erase(old->second);
    seen_.erase(old->second);
  }
  // A path belongs to one note: the note that held it loses it.
  if (auto held = ids_.find(path); held != ids_.end()) paths_.erase(held->second);
  paths_[id] = path;
  ids_[path] = id;
  index_dirty_ = true;
}

void MirrorWatch::Forget(const std::string& path) {
  if (auto held = ids_.find(path); held != ids_.end()) {
    // The id is read out of the ids_ entry, so this erase has to come before that entry goes.
    paths_.erase(held->second);
    ids_.erase(held);
  }
  seen_.erase(path);
  index_dirty_ = true;
}

void MirrorWatch::Remember(const std::string& path, const DiskEntry& entry) {
  seen_[path] = entry;
}

// The pointer leads into paths_, so it must not be used after a Bind or Forget that touches this
// note.
const std::string* MirrorWatch::PathOf(const std::string& id) const {
  auto it = paths_.find(id);
  return it == paths_.end() ? nullptr : &it->second;
}

Result<std::string> MirrorWatch::AssignPath(const std::string& id, std::string_view content) {
  const Error invalid{"invalid mirror path"};
  std::string path;
  if (const std::string* bound = PathOf(id)) {
    path = *bound;
  } else {
    // A symbolic link under the plain name fails the call here; no numbered name is tried.
    auto clean = SafeNotePath(*folder_, MarkdownFilename(content));
    if (!clean) return invalid;
    const std::string base = clean->substr(0, clean->size() - 3);
    std::string candidate = *clean;
    for (int n = 2;; ++n) {
      auto existing = folder_->Lstat(candidate);
      if (!existing) return existing.error();
      // Both tests are needed: a path can be bound before its file exists, and a file or folder
      // can exist unbound. With a folder called "plan.md", the note gets "plan (2).md".
      if (!existing.value() && !ids_.contains(candidate)) break;
      candidate = base + " (" + std::to_string(n) + ").md";
    }
    path = std::move(candidate);
  }
  // Covers a bound path that has turned into a link, and a numbered name not checked before.
  auto safe = SafeNotePath(*folder_, path);
  if (!safe || *safe != path) return invalid;
  Bind(id, path);
  return path;
}

Result<std::optional<std::string>> MirrorWatch::WriteNote(const std::string& id,
                                                          std::string_view content) {
  const std::string* bound = PathOf(id);
  if (bound == nullptr) return Error{"invalid mirror path", ErrorCode::kInvalidArgument};
  const std::string path = *bound;
  auto safe = SafeNotePath(*folder_, path);
  if (!safe || *safe != path) return Error{"invalid mirror path", ErrorCode::kInvalidArgument};
  auto known = seen_.find(path);
  auto written =
      WriteFileAtomic(*folder_, path, content, known == seen_.end() ? nullptr : &known->second);
  if (!written) return written.error();
  Remember(path, MakeDiskEntry(written.value().stat, Sha256(content)));
  return std::move(written.value().displaced);
}

Result<std::vector<std::pair<std::string, std::string>>> MirrorWatch::WriteNotes(
    const std::vector<std::pair<std::string, std::string_view>>& notes) {
  std::vector<PendingWrite> files;
  files.reserve(notes.size());
  // Paths are all checked before the first write, so one unbound id means that nothing is written.
  for (const auto& [id, content] : notes) {
    const std::string* bound = PathOf(id);
    if (bound == nullptr) return Error{"invalid mirror path", ErrorCode::kInvalidArgument};
    auto safe = SafeNotePath(*folder_, *bound);
    if (!safe || *safe != *bound) return Error{"invalid mirror path", ErrorCode::kInvalidArgument};
    auto known = seen_.find(*bound);
    files.push_back({*bound, content, known == seen_.end() ? nullptr : &known->second});
  }
  auto written = WriteFilesAtomic(*folder_, files);
  if (!written) return written.error();
  std::vector<std::pair<std::string, std::string>> displaced;
  // Results are matched by position: entry i of written belongs to files[i] and notes[i].
  for (size_t i = 0; i < files.size(); ++i) {
    Remember(files[i].rel, MakeDiskEntry(written.value()[i].stat, Sha256(files[i].bytes)));
    if (written.value()[i].displaced) {
      displaced.emplace_back(notes[i].first, std::move(*written.value()[i].displaced));
    }
  }
  return displaced;
}

Result<std::optional<std::string>> MirrorWatch::Export(const std::string& id,
                                                       std::string_view content) {
  auto path = AssignPath(id, content);
  if (!path) return path.error();
  // If the save fails, the note file is not written, so no file appears that the saved index does
  // not name.
  if (auto saved = SaveIndex(); !saved) return saved.error();
  return WriteNote(id, content);
}

void MirrorWatch::Pause(std::string reason, bool sticky) {
  paused_ = std::move(reason);
  // Once sticky, a later Pause with false changes the reason but cannot lift the stickiness.
  sticky_ = sticky_ || sticky;
}

void MirrorWatch::Resume() {
  if (sticky_) return;
  paused_.clear();
}

}  // namespace zq
