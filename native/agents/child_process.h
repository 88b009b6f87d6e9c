#pragma once

#include <sys/types.h>

#include "agents/unique_fd.h"

namespace zq {

// A started child: the leader of a process group of its own, with its
// standard input and output connected to pipes whose other ends the parent
// holds (close-on-exec, non-blocking). Standard error goes to /dev/null.
//
// Invariant: the child is reaped exactly once, and only after its group has
// been sent SIGKILL, so the group id cannot be reused by an unrelated process
// while it is signalled and nothing the child started outlives it. The
// destructor does both when Reap was never called.
class ChildProcess {
 public:
  ChildProcess(pid_t pid, UniqueFd input, UniqueFd output, UniqueFd exit_fd);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The parent's ends of the child's standard input and output; invalid once closed.
  UniqueFd& input() { return input_; }
  UniqueFd& output() { return output_; }
  // Readable once the child has exited (a pidfd); invalid where the kernel
  // has none, and then HasExited is polled instead.
  int exit_fd() const { return exit_fd_.get(); }

  // True once the child has terminated; does not reap it.
  bool HasExited();
  // SIGKILL to the whole process group. Safe to repeat until Reap.
  void KillGroup();
  // Kills what is left of the group, then waits for the child and returns its
  // wait status.
  int Reap();

 private:
  pid_t pid_;
  bool reaped_ = false;
  int status_ = 0;
  UniqueFd input_;
  UniqueFd output_;
  UniqueFd exit_fd_;
};

}  // namespace zq
