#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace zq {

// One running instance per user and application name. The instance holds an
// exclusive lock on "<name>.lock" in the user's runtime directory and listens
// on the unix socket "<name>.sock" beside it; a later launch finds the lock
// taken, sends its command line over the socket and ends. Works without a
// session bus. The lock is released by the kernel when the process ends, so a
// crash never leaves a stale lock.
class InstanceLock {
 public:
  // $XDG_RUNTIME_DIR, or /tmp/zelvaquip-<uid> (created owner-only and refused
  // when it belongs to someone else or others may write to it).
  static Result<std::string> RuntimeDir();

  // Becomes the running instance, or hands `args` to the one that is running
  // and answers null.
  static Result<std::unique_ptr<InstanceLock>> Acquire(const std::string& dir,
                                                       const std::string& name,
                                                       const std::vector<std::string>& args);

  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The listening socket; readable when a later launch connects.
  int listen_fd() const { return listen_fd_; }

  // Accepts one waiting launch and reads its command line. Connections from
  // other users are refused; a slow sender is cut off after a second.
  Result<std::vector<std::string>> AcceptLaunch();

 private:
  InstanceLock(int lock_fd, int listen_fd, std::string socket_path)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

  int lock_fd_;
  int listen_fd_;
  std::string socket_path_;
};

}  // namespace zq
