#pragma once

// Helpers shared by the mirror's tests: real temporary folders, a real vault
// in a temporary notes database, and a file system that injects faults.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mirror/file_system.h"
#include "mirror/posix_file_system.h"
#include "vault/notes_db.h"
#include "vault/vault.h"

namespace zq::testing {

namespace fs = std::filesystem;

/// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "zq-mirror-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

/// Sets a file's modification time, in ms since the Unix epoch.
inline void SetModTime(const std::string& path, int64_t ms) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1'000'000;
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

/// Relative paths of every file below dir whose name ends in ".md", and of
/// every other entry when all is set, skipping nothing.
inline std::vector<std::string> ListFiles(const std::string& dir, bool all = false) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), dir).string();
    if (all || (it->is_regular_file() && rel.ends_with(".md"))) out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

/// A vault over a fresh notes.sqlite.
class VaultFixture {
 public:
  explicit VaultFixture(const std::string& dir) {
    auto db = OpenDb(dir + "/notes.sqlite");
    EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.message());
    db_ = db.value();
    vault_ = std::make_unique<Vault>(db_);
  }
  Vault& vault() { return *vault_; }

 private:
  std::shared_ptr<Database> db_;
  std::unique_ptr<Vault> vault_;
};

/// Operations a FaultyFolder can fail or interrupt.
enum class Op {
  kCreateNew,
  kWrite,
  kSync,
  kClose,
  kReplace,
  kSyncDir,
  kRead,
  kList,
  kRemove,
  kSyncAll
};

/// The real file system with a hook before each operation: the hook may
/// return an error to fail the operation, or act (edit a file, wait) and
/// return nothing to let it proceed. It also records the operations in order.
class FaultyFileSystem : public FileSystem {
 public:
  using Hook = std::function<std::optional<Error>(Op op, std::string_view rel)>;

  Hook hook;
  std::mutex log_mu;
  std::vector<std::string> log;

  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override;
  Result<FileStat> Stat(const std::string& path) override { return real_->Stat(path); }
  /// Tests that want the real change feed set this; the others walk on
  /// every scan.
  bool feed = false;
  std::unique_ptr<ChangeFeed> OpenChangeFeed(const std::string& path) override {
    return feed ? real_->OpenChangeFeed(path) : nullptr;
  }

  std::optional<Error> Before(Op op, std::string_view rel) {
    {
      std::lock_guard guard(log_mu);
      static const char* const kNames[] = {"create",  "write", "sync", "close",  "replace",
                                           "syncdir", "read",  "list", "remove", "syncall"};
      log.push_back(std::string(kNames[int(op)]) + " " + std::string(rel));
    }
    return hook ? hook(op, rel) : std::nullopt;
  }

 private:
  std::unique_ptr<FileSystem> real_ = MakePosixFileSystem();
};

class FaultyFile : public WritableFile {
 public:
  FaultyFile(std::unique_ptr<WritableFile> real, FaultyFileSystem& fs, std::string rel)
      : real_(std::move(real)), fs_(fs), rel_(std::move(rel)) {}
  Status Write(std::string_view bytes) override {
    if (auto e = fs_.Before(Op::kWrite, rel_)) return *e;
    return real_->Write(bytes);
  }
  Status Sync() override {
    if (auto e = fs_.Before(Op::kSync, rel_)) return *e;
    return real_->Sync();
  }
  Result<FileStat> Stat() override { return real_->Stat(); }
  Status Close() override {
    if (auto e = fs_.Before(Op::kClose, rel_)) return *e;
    return real_->Close();
  }

 private:
  std::unique_ptr<WritableFile> real_;
  FaultyFileSystem& fs_;
  std::string rel_;
};

class FaultyFolder : public Folder {
 public:
  FaultyFolder(std::unique_ptr<Folder> real, FaultyFileSystem& fs)
      : real_(std::move(real)), fs_(fs) {}
  Result<FileStat> StatRoot() override { return real_->StatRoot(); }
  Result<std::optional<FileStat>> Lstat(std::string_view rel) override { return real_->Lstat(rel); }
  Result<std::vector<DirEntry>> List(std::string_view rel) override {
    if (auto e = fs_.Before(Op::kList, rel)) return *e;
    return real_->List(rel);
  }
  Result<bool> MakeDir(std::string_view rel, mode_t mode) override {
    return real_->MakeDir(rel, mode);
  }
  Result<std::string> Read(std::string_view rel, FileStat* stat) override {
    if (auto e = fs_.Before(Op::kRead, rel)) return *e;
    return real_->Read(rel, stat);
  }
  Result<std::unique_ptr<WritableFile>> CreateNew(std::string_view rel, mode_t mode) override {
    if (auto e = fs_.Before(Op::kCreateNew, rel)) return *e;
    auto file = real_->CreateNew(rel, mode);
    if (!file || !file.value()) return file;
    return std::unique_ptr<WritableFile>(
        std::make_unique<FaultyFile>(std::move(file).value(), fs_, std::string(rel)));
  }
  Result<bool> Replace(std::string_view from, std::string_view to) override {
    if (auto e = fs_.Before(Op::kReplace, to)) return *e;
    return real_->Replace(from, to);
  }
  Result<bool> Remove(std::string_view rel) override {
    if (auto e = fs_.Before(Op::kRemove, rel)) return *e;
    return real_->Remove(rel);
  }
  Status SyncDir(std::string_view rel) override {
    if (auto e = fs_.Before(Op::kSyncDir, rel)) return *e;
    return real_->SyncDir(rel);
  }
  Status SyncAll() override {
    if (auto e = fs_.Before(Op::kSyncAll, "")) return *e;
    return real_->SyncAll();
  }

 private:
  std::unique_ptr<Folder> real_;
  FaultyFileSystem& fs_;
};

inline Result<std::unique_ptr<Folder>> FaultyFileSystem::OpenFolder(const std::string& path) {
  auto real = real_->OpenFolder(path);
  if (!real) return real.error();
  return std::unique_ptr<Folder>(std::make_unique<FaultyFolder>(std::move(real).value(), *this));
}

}  // namespace zq::testing
