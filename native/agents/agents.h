#pragma once

// The agent registry and its writer runs, bound to the page as "Agents".
//
// Thread-safe: every bound method runs on a bridge worker of its own. One
// lock guards the list and the job table; it is never held while a dialog
// is open or a child runs, so List, Configure and Stop stay responsive.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "agents/agent.h"
#include "agents/agent_dialogs.h"
#include "agents/process_launcher.h"
#include "agents/progress_sink.h"
#include "agents/writer_run.h"
#include "app/call_context.h"
#include "base/mutex.h"
#include "base/result.h"
#include "base/thread_annotations.h"

namespace zq {

struct RunLimits {
  size_t max_runs = 6;
  size_t max_prompt = 1'048'576;  // bytes; at least one
  std::chrono::milliseconds run_time{180'000};
  std::chrono::milliseconds progress_interval{80};
};

// What the registry reads from its surroundings, so tests can give their own.
struct AgentsEnvironment {
  std::string user_data;  // the folder of agents.json
  std::string path_variable;
  std::optional<std::string> home;
  std::vector<std::string> variables;  // the app's environment, "NAME=value"
  std::string temp_root;               // where runs get their folders

  // The running process's own.
  static AgentsEnvironment FromProcess(std::string user_data);
};

class Agents {
 public:
  // Reads agents.json; a damaged or missing file starts an empty registry.
  Agents(AgentsEnvironment env, ProcessLauncher& launcher, AgentDialogs& dialogs,
         ProgressSink& progress, RunLimits limits = {}, WriterSettings writer = {});
  // Stops every run and waits for them.
  ~Agents();

  // The registry after looking for built-ins not yet listed.
  std::vector<Agent> List();
  Status Configure(const std::string& id, const std::string& command, bool enabled);
  // Removes a custom agent; built-ins stay.
  Status Remove(const std::string& id);
  // Lets the user choose an executable, asks for trust, and registers it
  // switched off.
  Status Pick(const std::string& command, const std::vector<std::string>& args);

  // Runs the enabled agent on prompt and returns its final text. Ends early,
  // with "writing CLI failed or stopped", when the calling page goes away,
  // Stop(job) or Shutdown is called, or the run time passes.
  Result<std::string> Run(const CallContext& context, const std::string& job,
                          const std::string& agent_id, const std::string& prompt);
  void Stop(const std::string& job);
  // Stops every run, refuses new ones and waits (a few seconds at most) until
  // their processes are gone.
  void Shutdown();

 private:
  Status SaveLocked(std::vector<Agent> list) REQUIRES(mu_);

  const std::string file_;
  const std::string search_path_;
  ProcessLauncher& launcher_;
  AgentDialogs& dialogs_;
  ProgressSink& progress_;
  const RunLimits limits_;
  WriterSettings writer_;

  Mutex mu_;
  std::condition_variable_any jobs_done_;
  std::vector<Agent> entries_ GUARDED_BY(mu_);
  std::map<std::string, std::shared_ptr<std::stop_source>> jobs_ GUARDED_BY(mu_);
  bool shut_down_ GUARDED_BY(mu_) = false;
};

}  // namespace zq
