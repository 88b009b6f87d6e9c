/*
 * Decides which launch becomes the running instance, using a non-blocking exclusive flock, and
 * passes a later launch's command line to the holder over a unix socket. Acquire takes the lock
 * before touching the socket path, so only the holder replaces or binds that file. A launch that
 * finds the lock taken sends its arguments through HandOver and gets a null pointer, which is a
 * success value and not an error. Connections are read only once Listen has started the
 * LaunchListener.
 */
#include "shell/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zq {
namespace {

Error SysError(const std::string& what) {
  return Error{what + ": " + std::strerror(errno), ErrorCode::kIo};
}

Result<sockaddr_un> SocketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating NUL must fit too, so a path exactly as long as sun_path is refused.
  if (path.size() >= sizeof addr.sun_path) return Error{"runtime directory path too long"};
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Hands the command line to the running instance. That instance may still be
// between taking the lock and listening, so connecting is retried briefly.
void HandOver(const std::string& socket_path, const std::vector<std::string>& args) {
  auto addr = SocketAddress(socket_path);
  if (!addr) return;
  // 40 tries 50 ms apart give up after about two seconds; Acquire answers null either way.
  for (int attempt = 0; attempt < 40; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr.value()), sizeof addr.value()) == 0) {
      std::string message;
      for (const auto& a : args) {
        message += a;
        // Ending each argument with a NUL keeps spaces and empty arguments intact: {"a b", ""} is
        // sent as "a b", NUL, NUL.
        message += '\0';
      }
      const char* p = message.data();
      size_t left = message.size();
      while (left > 0) {
        ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
        if (n <= 0) break;
        p += n;
        left -= size_t(n);
      }
      // Closing marks the end of the message: the listener delivers the arguments only when it
      // reads end of file.
      close(fd);
      return;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

Result<std::string> InstanceLock::RuntimeDir() {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) return std::string(dir);
  uid_t uid = getuid();
  std::string dir = "/tmp/zelvaquip-" + std::to_string(uid);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return SysError("runtime directory");
  struct stat st {};
  // lstat does not follow a symbolic link, so a link at this path fails the directory check below.
  if (lstat(dir.c_str(), &st) != 0) return SysError("runtime directory");
  // Another user could have made the directory first to catch the socket.
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
    return Error{"runtime directory " + dir + " is not private"};
  }
  return dir;
}

Result<std::unique_ptr<InstanceLock>> InstanceLock::Acquire(const std::string& lock_dir,
                                                            const std::string& socket_dir,
                                                            const std::string& name,
                                                            const std::vector<std::string>& args) {
  std::string lock_path = lock_dir + "/instance.lock";
  std::string socket_path = socket_dir.empty() ? "" : socket_dir + "/" + name + ".sock";
  // O_CLOEXEC matters because a flock lasts while any inherited descriptor is open; a program
  // started from here could otherwise keep the lock after this process ends.
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return SysError("single-instance lock");
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    // close may change errno, which SysError reads, so the value is saved and put back.
    int err = errno;
    close(lock_fd);
    if (err != EWOULDBLOCK) {
      errno = err;
      return SysError("single-instance lock");
    }
    if (!socket_path.empty()) HandOver(socket_path, args);
    return std::unique_ptr<InstanceLock>();
  }
  if (socket_path.empty()) {
    return std::unique_ptr<InstanceLock>(new InstanceLock(lock_fd, -1, ""));
  }

  // The socket only carries hand-overs: when it cannot be made, this is still
  // the one instance, just one that later launches cannot raise.
  auto addr = SocketAddress(socket_path);
  if (!addr) return std::unique_ptr<InstanceLock>(new InstanceLock(lock_fd, -1, ""));
  // Holding the lock proves any socket file left there is stale.
  unlink(socket_path.c_str());
  // Non-blocking because the listener accepts in a loop until accept4 fails.
  int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0 ||
      bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr.value()), sizeof addr.value()) != 0 ||
      chmod(socket_path.c_str(), 0600) != 0 || listen(listen_fd, 8) != 0) {
    if (listen_fd >= 0) close(listen_fd);
    return std::unique_ptr<InstanceLock>(new InstanceLock(lock_fd, -1, ""));
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(lock_fd, listen_fd, socket_path));
}

InstanceLock::~InstanceLock() {
  listener_.reset();
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    // Removed while the lock is still held; after its release, this path could already be the next
    // instance's socket.
    unlink(socket_path_.c_str());
  }
  close(lock_fd_);
}

void InstanceLock::Listen(LaunchListener::OnLaunch on_launch) {
  if (listen_fd_ < 0 || listener_) return;
  listener_ = std::make_unique<LaunchListener>(listen_fd_, std::move(on_launch));
}

}  // namespace zq
