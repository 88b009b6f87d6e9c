#pragma once

// Starting writing agents, behind an interface so tests can count, refuse or
// alter launches while still running real (scripted) programs.

#include <memory>
#include <string>
#include <vector>

#include "agents/child_process.h"
#include "base/result.h"

namespace zq {

struct LaunchPlan {
  std::string executable;         // absolute path, run without a shell
  std::vector<std::string> args;  // after argv[0]
  std::vector<std::string> env;   // the whole environment, "NAME=value"
  std::string working_dir;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the program; fails when it cannot be executed.
  virtual Result<std::unique_ptr<ChildProcess>> Launch(const LaunchPlan& plan) = 0;
};

}  // namespace zq
