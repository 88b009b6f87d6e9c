/*
 * Starts a program with its standard input and output on two fresh pipes and hands the parent's
 * ends over in a ChildProcess. Launch first collects the changes the child needs as spawn
 * attributes and file actions; they take effect in the child, so the app's own signals, folder and
 * descriptors stay as they are. Errors return early, and the pipe ends and spawn objects are
 * released by their owners.
 */
#include "agents/posix_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zq {

namespace {

// A close-on-exec pipe whose ends are above the standard descriptors, so the
// child's dup2 onto 0 and 1 never meets one of them already in place.
Result<std::pair<UniqueFd, UniqueFd>> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{std::strerror(errno), ErrorCode::kIo};
  UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (auto& end : ends) {
    if (end.get() > 2) continue;
    int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return Error{std::strerror(errno), ErrorCode::kIo};
    end.Reset(moved);
  }
  return std::make_pair(std::move(ends[0]), std::move(ends[1]));
}

void SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Owns the spawn attributes so every return path destroys them.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> PosixLauncher::Launch(const LaunchPlan& plan) {
  auto in = MakePipe();
  if (!in) return in.error();
  auto out = MakePipe();
  if (!out) return out.error();
  auto& [in_read, in_write] = in.value();
  auto& [out_read, out_write] = out.value();

  SpawnSetup setup;
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGXFSZ, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, sig);
  }
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &no_mask);
  // Group 0 gives the child a group numbered like its own pid, which is what lets ChildProcess
  // signal the group with kill(-pid).
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  auto& fa = setup.actions;
  // File actions run in the order added, so the pipe ends are copied onto 0 and 1 before
  // everything from 3 up is closed. The copies do not carry close-on-exec and so survive the exec.
  int rc = posix_spawn_file_actions_adddup2(&fa, in_read.get(), 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa, out_write.get(), 1);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (rc == 0 && !plan.working_dir.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(&fa, plan.working_dir.c_str());
  }
  // Close-on-exec covers what this code opens; closing everything else also
  // covers descriptors that other code opened without it.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (rc != 0) return Error{std::strerror(rc), ErrorCode::kIo};

  // argv and envp only borrow the plan's strings; a null pointer ends each array.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(plan.executable.c_str()));
  for (const auto& arg : plan.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& var : plan.env) envp.push_back(const_cast<char*>(var.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  rc = posix_spawn(&pid, plan.executable.c_str(), &fa, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return Error{std::strerror(rc), ErrorCode::kIo};

  // While the app kept its copy of out_write, reading the output would never reach end of file.
  in_read.Reset();
  out_write.Reset();
  SetNonBlocking(in_write.get());
  SetNonBlocking(out_read.get());
  // The child has not been reaped yet, so pid still names it even if it has already exited.
  UniqueFd exit_fd(int(::syscall(SYS_pidfd_open, pid, 0)));
  return std::make_unique<ChildProcess>(pid, std::move(in_write), std::move(out_read),
                                        std::move(exit_fd));
}

}  // namespace zq
