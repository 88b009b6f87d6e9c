/*
 * Writes files by preparing them under a random temporary name in the target's own folder, syncing
 * them and swapping them into place with Folder::Replace. When the swap displaced a file, the
 * temporary name holds it, and Examine picks out content the caller did not know before that name
 * is removed. WriteFileAtomic handles one file. WriteFilesAtomic prepares a whole batch before the
 * first swap, so that one SyncAll before the swaps and one after them serve every file.
 */
#include "mirror/atomic_write.h"

#include <sodium.h>

namespace zq {
namespace {

constexpr std::string_view kTempPrefix = ".zelvaquip-";
constexpr std::string_view kTempSuffix = ".tmp";

std::string RandomDigits() {
  std::string digits(12, '0');
  for (char& d : digits) d = char('0' + randombytes_uniform(10));
  return digits;
}

Status MakeParents(Folder& folder, std::string_view rel) {
  // For a/b/c.md this makes a, then a/b; a name without a slash makes nothing.
  for (size_t slash = rel.find('/'); slash != std::string_view::npos;
       slash = rel.find('/', slash + 1)) {
    auto made = folder.MakeDir(rel.substr(0, slash), 0755);
    if (!made) return made.error();
  }
  return {};
}

// Keeps the displaced file's content unless the caller knew it or it is
// what was just written.
Result<std::optional<std::string>> Examine(Folder& folder, const std::string& temp,
                                           std::string_view bytes, const DiskEntry* known) {
  auto stat = folder.Lstat(temp);
  if (!stat) return stat.error();
  if (!stat.value() || stat.value()->type != FileType::kRegular) {
    return std::optional<std::string>();
  }
  // An unchanged stat saves reading the file; the hash below catches a known file whose stat alone
  // changed.
  if (known != nullptr && known->SameStat(*stat.value())) return std::optional<std::string>();
  auto content = folder.Read(temp, nullptr);
  if (!content) return content.error();
  if (content.value() == bytes) return std::optional<std::string>();
  if (known != nullptr && Sha256(content.value()) == known->hash) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(content).value());
}

}  // namespace

// Strictly longer than prefix and suffix together, 15 characters, so something must stand between
// them; generated names have 27.
bool IsTemporaryName(std::string_view name) {
  return name.size() > kTempPrefix.size() + kTempSuffix.size() && name.starts_with(kTempPrefix) &&
         name.ends_with(kTempSuffix);
}

Result<AtomicWrite> WriteFileAtomic(Folder& folder, std::string_view rel, std::string_view bytes,
                                    const DiskEntry* known) {
  if (auto made = MakeParents(folder, rel); !made) return made.error();
  size_t slash = rel.rfind('/');
  std::string dir(slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash));
  std::string prefix = dir.empty() ? std::string() : dir + "/";

  std::string temp;
  std::unique_ptr<WritableFile> file;
  for (int attempt = 0; !file; ++attempt) {
    if (attempt == 16) return Error{"cannot create a temporary file", ErrorCode::kIo};
    temp = prefix + std::string(kTempPrefix) + RandomDigits() + std::string(kTempSuffix);
    // A null file without an error leads to another try with new digits, up to 16 tries.
    auto created = folder.CreateNew(temp, 0600);
    if (!created) return created.error();
    file = std::move(created).value();
  }

  auto discard = [&](const Error& error) -> Error {
    file.reset();
    (void)folder.Remove(temp);
    return error;
  };
  if (auto st = file->Write(bytes); !st) return discard(st.error());
  if (auto st = file->Sync(); !st) return discard(st.error());
  // Taken from the open handle after the last write, so it describes the file just written,
  // whatever rel names later.
  auto stat = file->Stat();
  if (!stat) return discard(stat.error());
  if (auto st = file->Close(); !st) return discard(st.error());
  file.reset();

  auto swapped = folder.Replace(temp, rel);
  if (!swapped) return discard(swapped.error());
  AtomicWrite out{stat.value(), std::nullopt};
  if (swapped.value()) {
    // temp now names the file that rel held until now.
    auto examined = Examine(folder, temp, bytes, known);
    (void)folder.Remove(temp);
    if (examined) out.displaced = std::move(examined).value();
  }
  // Runs after the swap and the removal, so one sync covers both changes to the folder's entries.
  if (auto st = folder.SyncDir(dir); !st) return st.error();
  return out;
}

// Each file is swapped on its own; an error from a later step does not undo earlier swaps.
Result<std::vector<AtomicWrite>> WriteFilesAtomic(Folder& folder,
                                                  const std::vector<PendingWrite>& files) {
  std::vector<std::string> temps;
  std::vector<AtomicWrite> out;
  temps.reserve(files.size());
  out.reserve(files.size());
  // Removes the temporary files from the given index on. If the swap at index 2 of 5 files fails,
  // 2, 3 and 4 go, while 0 and 1 are already in place.
  auto discard = [&](const Error& error, size_t from) -> Error {
    for (size_t i = from; i < temps.size(); ++i) (void)folder.Remove(temps[i]);
    return error;
  };
  for (const PendingWrite& file : files) {
    if (auto made = MakeParents(folder, file.rel); !made) return discard(made.error(), 0);
    size_t slash = file.rel.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : file.rel.substr(0, slash + 1);
    std::unique_ptr<WritableFile> handle;
    std::string temp;
    for (int attempt = 0; !handle; ++attempt) {
      if (attempt == 16) return discard(Error{"cannot create a temporary file", ErrorCode::kIo}, 0);
      temp = prefix + std::string(kTempPrefix) + RandomDigits() + std::string(kTempSuffix);
      auto created = folder.CreateNew(temp, 0600);
      if (!created) return discard(created.error(), 0);
      handle = std::move(created).value();
    }
    // Recorded before the write, so that discard also finds this file when the write fails.
    temps.push_back(temp);
    if (auto st = handle->Write(file.bytes); !st) return discard(st.error(), 0);
    auto stat = handle->Stat();
    if (!stat) return discard(stat.error(), 0);
    if (auto st = handle->Close(); !st) return discard(st.error(), 0);
    out.push_back(AtomicWrite{stat.value(), std::nullopt});
  }
  // Stands in for a Sync per file and must come before the first swap, or a name could point to
  // content not yet on disk.
  if (auto st = folder.SyncAll(); !st) return discard(st.error(), 0);
  for (size_t i = 0; i < files.size(); ++i) {
    auto swapped = folder.Replace(temps[i], files[i].rel);
    if (!swapped) return discard(swapped.error(), i);
    if (swapped.value()) {
      auto examined = Examine(folder, temps[i], files[i].bytes, files[i].known);
      (void)folder.Remove(temps[i]);
      if (examined) out[i].displaced = std::move(examined).value();
    }
  }
  if (auto st = folder.SyncAll(); !st) return st.error();
  return out;
}

}  // namespace zq
