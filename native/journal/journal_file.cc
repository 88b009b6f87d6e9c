/*
 * Keeps the journal in one POSIX file and turns failed system calls into errors that carry the
 * errno text. Append opens a descriptor on first use and keeps it for later appends, and Sync
 * flushes that same descriptor. Replace drops it, writes a temporary file beside the journal and
 * renames it over the old one, so the next Append opens the new file.
 */
#include "journal/journal_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zq {
namespace {

// Reads errno, so it must run before another call can change it.
Error Failed(const char* what) {
  return Error{std::string(what) + ": " + std::strerror(errno)};
}

Status WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed("journal write failed");
    }
    // write may take only part: after 3 of 10 bytes the loop goes on with the last 7.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

class PosixJournalFile : public JournalFile {
 public:
  explicit PosixJournalFile(std::string path) : path_(std::move(path)) {}
  ~PosixJournalFile() override { CloseFd(); }

  Result<std::string> ReadAll() override {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return std::string();
      return Failed("journal open failed");
    }
    std::string content;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Built before close, which may overwrite errno.
        Error error = Failed("journal read failed");
        ::close(fd);
        return error;
      }
      if (n == 0) break;
      content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
  }

  Status Append(std::string_view bytes) override {
    if (fd_ < 0) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      if (fd_ < 0) return Failed("journal open failed");
    }
    return WriteFully(fd_, bytes);
  }

  Status Sync() override {
    if (fd_ < 0) return {};
    if (::fdatasync(fd_) != 0) return Failed("journal sync failed");
    return {};
  }

  Status Replace(std::string_view bytes) override {
    // The appending descriptor would keep writing into the replaced file.
    CloseFd();
    std::string temp = path_ + ".tmp";
    // O_TRUNC drops what an interrupted earlier run may have left under this name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Failed("journal open failed");
    Status written = WriteFully(fd, bytes);
    // The bytes must be on disk before the rename, or a crash could leave the journal's name on
    // incomplete content.
    if (written && ::fsync(fd) != 0) written = Failed("journal sync failed");
    // close runs even after a failure, and the first error is the one kept.
    if (::close(fd) != 0 && written) written = Failed("journal close failed");
    if (written && ::rename(temp.c_str(), path_.c_str()) != 0)
      written = Failed("journal rename failed");
    if (!written) {
      ::unlink(temp.c_str());
      return written;
    }
    // The rename itself must survive a crash, or the old records come back.
    std::string dir =
        path_.substr(0, path_.find_last_of('/') == std::string::npos ? 0 : path_.find_last_of('/'));
    int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
      ::fsync(dir_fd);
      ::close(dir_fd);
    }
    return {};
  }

 private:
  void CloseFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::string path_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<JournalFile> OpenPosixJournalFile(const std::string& path) {
  return std::make_unique<PosixJournalFile>(path);
}

}  // namespace zq
