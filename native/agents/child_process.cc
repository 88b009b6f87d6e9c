#include "agents/child_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

namespace zq {

ChildProcess::ChildProcess(pid_t pid, UniqueFd input, UniqueFd output, UniqueFd exit_fd)
    : pid_(pid),
      input_(std::move(input)),
      output_(std::move(output)),
      exit_fd_(std::move(exit_fd)) {}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    KillGroup();
    Reap();
  }
}

bool ChildProcess::HasExited() {
  if (reaped_) return true;
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, which keeps its group id taken.
  if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid_;
}

void ChildProcess::KillGroup() {
  if (!reaped_) ::kill(-pid_, SIGKILL);
}

int ChildProcess::Reap() {
  if (reaped_) return status_;
  // Wait without reaping first: until the leader is reaped its pid cannot be
  // reused, so the group kill below reaches only what it started.
  siginfo_t info{};
  while (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  status_ = status;
  input_.Reset();
  output_.Reset();
  exit_fd_.Reset();
  return status_;
}

}  // namespace zq
