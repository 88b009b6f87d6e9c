/*
 * Gives access to files confined beneath an opened root folder, through Linux system calls.
 * PosixFolder keeps a descriptor for the root; most of its calls split a relative path into parent
 * and leaf, open the parent without following links, then act on the leaf relative to that
 * descriptor. Errors travel as values built from errno. A failed parent open also leaves its raw
 * number in parent_errno_, which Lstat and Remove read at once to tell a missing parent from a
 * real failure.
 */
#include "mirror/posix_file_system.h"

#include "mirror/inotify_feed.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>

namespace zq {

// Lower-cases only the first letter, so "No such file" becomes "no such file" and can follow other
// text. The cast matters because tolower is undefined for negative char values.
Error SystemError(int error_number) {
  std::string text = std::system_category().message(error_number);
  if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  return Error{std::move(text), ErrorCode::kIo};
}

namespace {

// A file descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // The source is left at -1, so each descriptor keeps exactly one owner and is closed once.
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      // The old descriptor is closed before the new one is taken; the walk in OpenDir relies on
      // this to drop each folder as it descends.
      Reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  // Hands the descriptor over without closing it; the caller must close it.
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    // Negative means empty, so the result of a failed open can be wrapped directly.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Pipes, sockets and devices match no branch and keep FileStat's default type.
FileStat FromStat(const struct stat& st) {
  FileStat out;
  if (S_ISREG(st.st_mode)) {
    out.type = FileType::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    out.type = FileType::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    out.type = FileType::kSymlink;
  }
  // Seconds are widened to 64 bits before the multiplication; 2 s and 5 ns give 2'000'000'005.
  out.mod_time_ns = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  out.size = int64_t(st.st_size);
  out.device = uint64_t(st.st_dev);
  out.inode = uint64_t(st.st_ino);
  return out;
}

// A relative path split into its elements; refuses anything that could step
// outside the root lexically (absolute paths, ".", "..", empty elements).
bool SplitRelative(std::string_view rel, std::vector<std::string_view>& elements) {
  elements.clear();
  // The empty path names the root itself: success with no elements.
  if (rel.empty()) return true;
  size_t start = 0;
  for (;;) {
    size_t slash = rel.find('/', start);
    std::string_view element =
        rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Both "a//b" and "a/" produce an empty element and are refused. The elements are views into
    // rel, so rel must outlive them.
    if (element.empty() || element == "." || element == "..") return false;
    elements.push_back(element);
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// O_NOFOLLOW guards only the last element of a path, which is why the walk in OpenDir opens one
// element at a time.
constexpr int kDirFlags = O_DIRECTORY | O_RDONLY | O_CLOEXEC | O_NOFOLLOW;

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(Fd fd) : fd_(std::move(fd)) {}

  // On an error, part of the bytes may already be in the file.
  Status Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return SystemError(errno);
      }
      // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the
      // remaining 6.
      bytes.remove_prefix(size_t(n));
    }
    return {};
  }

  Status Sync() override {
    if (::fsync(fd_.get()) != 0) return SystemError(errno);
    return {};
  }

  Result<FileStat> Stat() override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return SystemError(errno);
    return FromStat(st);
  }

  // Release empties fd_ first, so the destructor cannot close the same number again after another
  // thread has been given it.
  Status Close() override {
    // close() releases the descriptor even when it reports an error.
    if (::close(fd_.Release()) != 0) return SystemError(errno);
    return {};
  }

 private:
  Fd fd_;
};

class PosixFolder : public Folder {
 public:
  PosixFolder(Fd root, bool use_openat2) : root_(std::move(root)), use_openat2_(use_openat2) {}

  Result<FileStat> StatRoot() override {
    struct stat st;
    if (::fstat(root_.get(), &st) != 0) return SystemError(errno);
    return FromStat(st);
  }

  // An absent file or parent is a successful empty optional, not an error. A link is described
  // itself, not its target.
  Result<std::optional<FileStat>> Lstat(std::string_view rel) override {
    std::string leaf;
    auto parent = OpenParent(rel, leaf);
    if (!parent) {
      // ENOTDIR covers "a/b" where "a" is a plain file. A refused path leaves EINVAL here and so
      // stays an error.
      if (parent_errno_ == ENOENT || parent_errno_ == ENOTDIR) return std::optional<FileStat>();
      return parent.error();
    }
    struct stat st;
    // An empty leaf means the root, which is already open as the parent.
    if (leaf.empty()) {
      if (::fstat(parent.value().get(), &st) != 0) return SystemError(errno);
    } else if (::fstatat(parent.value().get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileStat>();
      return SystemError(errno);
    }
    return std::optional<FileStat>(FromStat(st));
  }

  Result<std::vector<DirEntry>> List(std::string_view rel) override {
    auto dir = OpenDir(rel);
    if (!dir) return dir.error();
    // closedir closes the descriptor given to fdopendir, so the stream gets a duplicate and dir
    // stays usable for fstatat.
    int list_fd = ::dup(dir.value().get());
    if (list_fd < 0) return SystemError(errno);
    DIR* stream = ::fdopendir(list_fd);
    if (stream == nullptr) {
      // Saved first because close may overwrite errno.
      int e = errno;
      ::close(list_fd);
      return SystemError(e);
    }
    std::vector<DirEntry> entries;
    for (;;) {
      // readdir returns null both at the end and on failure, and only errno tells them apart. It
      // is cleared each round because the fstatat below may have set it.
      errno = 0;
      struct dirent* d = ::readdir(stream);
      if (d == nullptr) break;
      std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (::fstatat(dir.value().get(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // removed while listing
        int e = errno;
        ::closedir(stream);
        return SystemError(e);
      }
      entries.push_back(DirEntry{std::string(name), FromStat(st)});
    }
    // Read before closedir can change it; zero means the listing reached its end.
    int e = errno;
    ::closedir(stream);
    if (e != 0) return SystemError(e);
    return entries;
  }

  // Returns true only when this call made the folder, false when the name already exists, whatever
  // its type. A missing parent is an error, since only the last element is created.
  Result<bool> MakeDir(std::string_view rel, mode_t mode) override {
    std::string leaf;
    auto parent = OpenParent(rel, leaf);
    if (!parent) return parent.error();
    if (leaf.empty()) return false;
    if (::mkdirat(parent.value().get(), leaf.c_str(), mode) != 0) {
      if (errno == EEXIST) return false;
      return SystemError(errno);
    }
    return true;
  }

  Result<std::string> Read(std::string_view rel, FileStat* stat) override {
    std::string leaf;
    auto parent = OpenParent(rel, leaf);
    if (!parent) return parent.error();
    if (leaf.empty()) return Error{"not a regular file", ErrorCode::kIo};
    // O_NONBLOCK: a pipe put in the file's place must not hang the scan.
    Fd fd(::openat(parent.value().get(), leaf.c_str(),
                   O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return SystemError(errno);
    struct stat st;
    // The type is checked on the open descriptor, so swapping the name afterwards cannot change
    // what is read.
    if (::fstat(fd.get(), &st) != 0) return SystemError(errno);
    if (!S_ISREG(st.st_mode)) return Error{"not a regular file", ErrorCode::kIo};
    std::string content;
    content.resize(size_t(st.st_size));
    size_t have = 0;
    for (;;) {
      // Growing a full buffer keeps the request above zero bytes, since a zero-byte read would
      // look like the end. A 100-byte file fills the buffer, which grows to 100 + 4096 + 50 =
      // 4246; the next read returns 0 and the excess is trimmed. The size from fstat is thus only
      // a first guess.
      if (have == content.size()) content.resize(have + 4096 + have / 2);
      ssize_t n = ::read(fd.get(), content.data() + have, content.size() - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        return SystemError(errno);
      }
      if (n == 0) break;
      have += size_t(n);
    }
    content.resize(have);
    // This describes the file as it was before the first read, so a write during the loop may
    // leave it out of step with content.
    if (stat != nullptr) *stat = FromStat(st);
    return content;
  }

  Result<std::unique_ptr<WritableFile>> CreateNew(std::string_view rel, mode_t mode) override {
    std::string leaf;
    auto parent = OpenParent(rel, leaf);
    if (!parent) return parent.error();
    if (leaf.empty()) return Error{"file exists", ErrorCode::kIo};
    // O_EXCL makes the existence check and the creation one step, and counts even a dangling link
    // as existing.
    Fd fd(::openat(parent.value().get(), leaf.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) {
      // An existing name is a success holding a null pointer, so callers must test the pointer as
      // well as the result.
      if (errno == EEXIST) return std::unique_ptr<WritableFile>();
      return SystemError(errno);
    }
    return std::unique_ptr<WritableFile>(std::make_unique<PosixWritableFile>(std::move(fd)));
  }

  // Returns true after a swap, when the old target now lies under from and is the caller's to deal
  // with. After false, from is gone; the plain rename at the end may have overwritten a target.
  Result<bool> Replace(std::string_view from, std::string_view to) override {
    std::string from_leaf, to_leaf;
    auto from_dir = OpenParent(from, from_leaf);
    if (!from_dir) return from_dir.error();
    auto to_dir = OpenParent(to, to_leaf);
    if (!to_dir) return to_dir.error();
    if (from_leaf.empty() || to_leaf.empty())
      return Error{"invalid argument", ErrorCode::kInvalidArgument};
    const int f = from_dir.value().get(), t = to_dir.value().get();
    // Another program may create or remove the target in between: swap when
    // it exists, create it without replacing when it does not, and go round.
    for (int attempt = 0; attempt < 8; ++attempt) {
      if (::renameat2(f, from_leaf.c_str(), t, to_leaf.c_str(), RENAME_EXCHANGE) == 0) return true;
      if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
      // ENOENT can mean that either name is missing. If it is the source, the next rename fails
      // with ENOENT too and that is returned.
      if (errno != ENOENT) return SystemError(errno);
      if (::renameat2(f, from_leaf.c_str(), t, to_leaf.c_str(), RENAME_NOREPLACE) == 0) {
        return false;
      }
      if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
      // EEXIST means the target appeared since the swap was tried, so another round swaps with it.
      // After eight rounds the plain rename decides.
      if (errno != EEXIST) return SystemError(errno);
    }
    // File systems without swapping: an ordinary replacing rename.
    if (::renameat(f, from_leaf.c_str(), t, to_leaf.c_str()) != 0) return SystemError(errno);
    return false;
  }

  // Returns false when there was nothing to remove. With flags 0 unlinkat takes files and links; a
  // directory is an error.
  Result<bool> Remove(std::string_view rel) override {
    std::string leaf;
    auto parent = OpenParent(rel, leaf);
    if (!parent) {
      if (parent_errno_ == ENOENT || parent_errno_ == ENOTDIR) return false;
      return parent.error();
    }
    if (leaf.empty()) return Error{"invalid argument", ErrorCode::kInvalidArgument};
    if (::unlinkat(parent.value().get(), leaf.c_str(), 0) != 0) {
      if (errno == ENOENT) return false;
      return SystemError(errno);
    }
    return true;
  }

  // Makes created, renamed or removed names in the folder durable; syncing a file does not by
  // itself cover its directory entry.
  Status SyncDir(std::string_view rel) override {
    auto dir = OpenDir(rel);
    if (!dir) return dir.error();
    if (::fsync(dir.value().get()) != 0) return SystemError(errno);
    return {};
  }

  Status SyncAll() override {
    // Flushes the whole file system that holds the root, not just this tree.
    if (::syncfs(root_.get()) != 0) return SystemError(errno);
    return {};
  }

 private:
  // The folder rel beneath the root, never through a link.
  Result<Fd> OpenDir(std::string_view rel) {
    // Cleared so that a number left by an earlier failure is not taken for this call's.
    parent_errno_ = 0;
    std::vector<std::string_view> elements;
    if (!SplitRelative(rel, elements)) {
      parent_errno_ = EINVAL;
      return Error{"path outside the mirror folder", ErrorCode::kInvalidArgument};
    }
    if (elements.empty()) {
      // Opens a fresh descriptor, because the caller's Fd will close what it gets and root_ must
      // stay open.
      Fd fd(::openat(root_.get(), ".", kDirFlags));
      if (fd.get() < 0) return Fail(errno);
      return fd;
    }
    // Relaxed order is enough: the flag guards no other data, and a stale false costs one more
    // failed call.
    if (use_openat2_ && !NoOpenat2().load(std::memory_order_relaxed)) {
      struct open_how how = {};
      how.flags = kDirFlags;
      // The symlink rule covers every element of the path, which O_NOFOLLOW alone would not.
      how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
      std::string path(rel);
      // Eight retries at most; a ninth EAGAIN is returned as a failure.
      for (int attempt = 0;; ++attempt) {
        long fd = ::syscall(SYS_openat2, root_.get(), path.c_str(), &how, sizeof how);
        if (fd >= 0) return Fd(int(fd));
        // EAGAIN: a rename raced the lookup; the kernel asks for a retry.
        if (errno == EAGAIN && attempt < 8) continue;
        if (errno == ENOSYS || errno == EPERM) {
          // No openat2 here (or a sandbox filters it): walk from now on.
          NoOpenat2().store(true, std::memory_order_relaxed);
          break;
        }
        return Fail(errno);
      }
    }
    Fd dir(::openat(root_.get(), ".", kDirFlags));
    if (dir.get() < 0) return Fail(errno);
    for (std::string_view element : elements) {
      std::string name(element);
      // Each element is opened relative to the folder before it: "a/b" opens ".", then "a", then
      // "b".
      Fd next(::openat(dir.get(), name.c_str(), kDirFlags));
      if (next.get() < 0) return Fail(errno);
      dir = std::move(next);
    }
    return dir;
  }

  // The folder holding rel's last element, and that element in leaf (empty
  // when rel is the root itself).
  Result<Fd> OpenParent(std::string_view rel, std::string& leaf) {
    // "a/b/c.md" gives the folder "a/b" and the leaf "c.md"; "c.md" gives the empty folder, which
    // is the root.
    size_t slash = rel.rfind('/');
    std::string_view dir =
        slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
    leaf = std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
    // The leaf is checked here because OpenDir sees only the part before it.
    if (!rel.empty() && (leaf.empty() || leaf == "." || leaf == "..")) {
      parent_errno_ = EINVAL;
      return Error{"path outside the mirror folder", ErrorCode::kInvalidArgument};
    }
    return OpenDir(dir);
  }

  Error Fail(int e) {
    parent_errno_ = e;
    return SystemError(e);
  }

  // Shared by every PosixFolder in the process, so one refusal by the kernel spares them all the
  // attempt.
  static std::atomic<bool>& NoOpenat2() {
    static std::atomic<bool> missing{false};
    return missing;
  }

  // Held open for the folder's lifetime, so renaming the root's path does not redirect later
  // calls.
  Fd root_;
  bool use_openat2_;
  int parent_errno_ = 0;  // errno of the last failed OpenDir, for callers that map ENOENT
};

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(bool use_openat2) : use_openat2_(use_openat2) {}

  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override {
    // No O_NOFOLLOW here: the root path may itself be a link, unlike anything beneath it.
    Fd fd(::open(path.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return SystemError(errno);
    return std::unique_ptr<Folder>(std::make_unique<PosixFolder>(std::move(fd), use_openat2_));
  }

  Result<FileStat> Stat(const std::string& path) override {
    struct stat st;
    // Follows links, unlike Lstat on a folder.
    if (::stat(path.c_str(), &st) != 0) return SystemError(errno);
    return FromStat(st);
  }

  std::unique_ptr<ChangeFeed> OpenChangeFeed(const std::string& path) override {
    return OpenInotifyFeed(path);
  }

 private:
  bool use_openat2_;
};

}  // namespace

std::unique_ptr<FileSystem> MakePosixFileSystem(bool use_openat2) {
  return std::make_unique<PosixFileSystem>(use_openat2);
}

FileSystem& RealFileSystem() {
  // Built on first use, which the language makes safe between threads; callers share it and must
  // not delete it.
  static PosixFileSystem real(true);
  return real;
}

}  // namespace zq
