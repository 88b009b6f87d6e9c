#pragma once

#include "agents/process_launcher.h"

namespace zq {

// Starts programs with posix_spawn: a new process group, every signal the
// app ignores or handles (SIGPIPE above all) back at its default, an empty
// signal mask, and no descriptor of the app except the two pipes and
// /dev/null for standard error.
class PosixLauncher : public ProcessLauncher {
 public:
  Result<std::unique_ptr<ChildProcess>> Launch(const LaunchPlan& plan) override;
};

}  // namespace zq
