#pragma once

// One writer run from start to finish: an agent's program in an empty
// temporary folder and a process group of its own, the prompt on its
// standard input, its output read as it comes, and nothing of it left behind
// (no process, no folder, no descriptor) when this returns.

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "agents/agent.h"
#include "agents/process_launcher.h"
#include "agents/progress_gate.h"
#include "agents/writing_reader.h"
#include "base/result.h"

namespace zq {

struct WriterSettings {
  std::string temp_root;                 // where the run's folder is made
  std::string search_path;               // the PATH the agent gets
  std::vector<std::string> environment;  // the app's own, "NAME=value"
  WritingLimits writing;
  // After the child exited or was killed, how long output may stay open
  // (held by something it started) before the run stops reading.
  std::chrono::milliseconds grace{1000};
};

// Runs agent on prompt until it ends, `stop` is requested or the deadline
// passes (both kill the process group). Progress goes through `progress`.
Result<std::string> RunWriter(ProcessLauncher& launcher, const Agent& agent,
                              const std::string& prompt, std::stop_token stop,
                              std::chrono::steady_clock::time_point deadline,
                              ProgressGate& progress, const WriterSettings& settings);

}  // namespace zq
