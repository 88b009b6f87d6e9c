#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/launch_listener.h"

namespace zq {

// One running instance per user and application name. The instance holds an
// exclusive lock on "instance.lock" in its private user-data directory, so
// the guard never depends on anything another user can create first; a later
// launch that finds the lock taken ends without touching anything else. The
// unix socket "<name>.sock" in the user's runtime directory only carries the
// later launch's command line to the running instance: when no private
// runtime directory exists there is no hand-over, but the lock still holds.
// The kernel releases the lock when the process ends, so a crash never leaves
// a stale lock.
class InstanceLock {
 public:
  // $XDG_RUNTIME_DIR, or /tmp/zelvaquip-<uid> (created owner-only and refused
  // when it belongs to someone else or others may write to it).
  static Result<std::string> RuntimeDir();

  // Becomes the running instance, or hands `args` to the one that is running
  // and answers null. lock_dir must exist; socket_dir may be empty for no
  // hand-over. Any failure to take the lock is an error, never a pass.
  static Result<std::unique_ptr<InstanceLock>> Acquire(const std::string& lock_dir,
                                                       const std::string& socket_dir,
                                                       const std::string& name,
                                                       const std::vector<std::string>& args);

  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Starts reading hand-overs on a thread of its own (see LaunchListener);
  // nothing when there is no socket.
  void Listen(LaunchListener::OnLaunch on_launch);

 private:
  InstanceLock(int lock_fd, int listen_fd, std::string socket_path)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

  int lock_fd_;
  int listen_fd_;  // -1 without a socket
  std::string socket_path_;
  std::unique_ptr<LaunchListener> listener_;  // stopped before the socket closes
};

}  // namespace zq
