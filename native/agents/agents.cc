/*
 * Keeps the list of agents and runs them for the page. Changes to the list are made on a copy,
 * which replaces entries_ once SaveLocked has written it; List alone adds straight to memory. Run
 * reserves an entry in jobs_ under the lock, works without the lock, then erases the entry. Stop
 * and Shutdown reach a run through the stop source stored in that entry, and Shutdown waits for
 * the table to empty.
 */
#include "agents/agents.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "agents/agent_search.h"
#include "agents/agents_file.h"
#include "agents/random_text.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace zq {
namespace {

// Run gives this one text for each reason to refuse, so a caller cannot tell a full job table from
// a disabled agent.
constexpr const char* kUnavailable = "agent unavailable or request too large";

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AgentsEnvironment AgentsEnvironment::FromProcess(std::string user_data) {
  AgentsEnvironment env;
  env.user_data = std::move(user_data);
  if (const char* path = std::getenv("PATH")) env.path_variable = path;
  // An empty HOME counts as unset; the user database is asked next, and home stays nullopt if that
  // fails too.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    env.home = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    env.home = pw->pw_dir;
  }
  for (char** var = environ; var != nullptr && *var != nullptr; ++var) {
    env.variables.emplace_back(*var);
  }
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR would depend on the working directory, so it gives way to "/tmp".
  env.temp_root = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
  return env;
}

// Members are initialised in the order the class declares them, so file_ must stay declared before
// entries_, which is loaded from it.
Agents::Agents(AgentsEnvironment env, ProcessLauncher& launcher, AgentDialogs& dialogs,
               ProgressSink& progress, RunLimits limits, WriterSettings writer)
    : file_(env.user_data + "/agents.json"),
      search_path_(AgentSearchPath(env.path_variable, env.home)),
      launcher_(launcher),
      dialogs_(dialogs),
      progress_(progress),
      limits_(limits),
      writer_(std::move(writer)),
      entries_(LoadAgents(file_)) {
  // These three replace whatever the caller put in writer. The search path is the one List uses,
  // so lookup and runs agree.
  writer_.temp_root = env.temp_root;
  writer_.search_path = search_path_;
  writer_.environment = std::move(env.variables);
}

Agents::~Agents() {
  Shutdown();
}

// Built-ins found here start disabled and live in memory only, until the next successful save
// writes the whole list.
std::vector<Agent> Agents::List() {
  MutexLock lock(mu_);
  for (const auto& builtin : kBuiltinAgents) {
    auto same_id = [&](const Agent& a) { return a.id == builtin.id; };
    if (std::any_of(entries_.begin(), entries_.end(), same_id)) continue;
    std::string path = FindExecutable(builtin.id, search_path_);
    if (path.empty()) continue;
    // A custom agent that already uses the command "codex" or the same program keeps the built-in
    // out, even though their ids differ.
    auto taken = [&](const Agent& a) { return a.command == builtin.id || a.path == path; };
    if (std::any_of(entries_.begin(), entries_.end(), taken)) continue;
    Agent found;
    found.id = std::string(builtin.id);
    found.name = std::string(builtin.name);
    found.path = path;
    found.command = std::string(builtin.id);
    entries_.push_back(std::move(found));
  }
  return entries_;
}

Status Agents::Configure(const std::string& id, const std::string& command, bool enabled) {
  if (!IsValidCommand(command)) return Error{"invalid slash command", ErrorCode::kInvalidArgument};
  MutexLock lock(mu_);
  std::vector<Agent> list = entries_;
  for (const auto& agent : list) {
    // The agent's own entry is exempt, so it can be switched on or off while keeping its command.
    if (agent.id != id && agent.command == command)
      return Error{"command already in use", ErrorCode::kInvalidArgument};
  }
  auto it = std::find_if(list.begin(), list.end(), [&](const Agent& a) { return a.id == id; });
  if (it == list.end()) return Error{"unknown agent", ErrorCode::kNotFound};
  it->command = command;
  it->enabled = enabled;
  return SaveLocked(std::move(list));
}

Status Agents::Remove(const std::string& id) {
  MutexLock lock(mu_);
  std::vector<Agent> list = entries_;
  // A built-in or unknown id matches nothing; the unchanged list is still saved and that save's
  // status returned.
  std::erase_if(list, [&](const Agent& a) { return a.custom && a.id == id; });
  return SaveLocked(std::move(list));
}

Status Agents::Pick(const std::string& command, const std::vector<std::string>& args) {
  if (!IsValidCommand(command)) return Error{"invalid slash command", ErrorCode::kInvalidArgument};

  // Both dialogs run without the lock: the user may take their time.
  auto chosen = dialogs_.ChooseFile("Choose a trusted writing CLI");
  // The result has two layers: an outer error is a failed dialog, while an empty optional is a
  // cancel and ends in success with nothing registered.
  if (!chosen) return chosen.error();
  if (!chosen.value()) return {};
  std::string path = *chosen.value();
  if (path.empty() || path[0] != '/' || !IsExecutableFile(path)) {
    return Error{"choose an executable file", ErrorCode::kInvalidArgument};
  }

  // The program will run with the user's permissions on note text: nothing
  // is registered without an explicit answer naming exactly what will run.
  nlohmann::json line = nlohmann::json::array({path});
  // A JSON array shows where each argument begins and ends: ["/opt/w","a b"] has one argument, not
  // two.
  for (const auto& arg : args) line.push_back(arg);
  TrustQuestion question;
  question.type = "warning";
  question.title = "Register writing CLI";
  question.message = "Trust this program for /" + command + "?";
  question.detail = line.dump() +
                    "\n\nIt will receive note text on standard input and run with your user "
                    "permissions. Choose only a trusted text generator.";
  question.buttons = {"Cancel", "Register"};
  // Button 0 is Cancel, both as default and on dismissal; just index 1 goes on to register.
  question.default_button = 0;
  question.cancel_button = 0;
  auto answer = dialogs_.Ask(question);
  if (!answer) return answer.error();
  if (answer.value() != 1) return {};

  // Uniqueness is tested only now because other calls may have changed the registry while the
  // dialogs were open.
  MutexLock lock(mu_);
  for (const auto& agent : entries_) {
    if (agent.command == command || agent.path == path) {
      return Error{"agent or command already registered", ErrorCode::kInvalidArgument};
    }
  }
  std::vector<Agent> list = entries_;
  Agent added;
  // enabled stays false, so Run refuses the new agent until Configure switches it on.
  added.id = RandomBase32(26);
  added.name = BaseName(path);
  added.path = path;
  added.args = args;
  added.command = command;
  added.custom = true;
  list.push_back(std::move(added));
  return SaveLocked(std::move(list));
}

// The caller holds mu_ through the file write too, so two saves cannot overlap or overwrite each
// other's change.
Status Agents::SaveLocked(std::vector<Agent> list) {
  if (auto saved = SaveAgents(file_, list); !saved) return saved;
  // Only a saved list becomes the registry: a failed save changes nothing.
  entries_ = std::move(list);
  return {};
}

Result<std::string> Agents::Run(const CallContext& context, const std::string& job,
                                const std::string& agent_id, const std::string& prompt) {
  // Shared ownership keeps the source alive for the job table, the callback below and this call
  // alike.
  auto run_stop = std::make_shared<std::stop_source>();
  Agent agent;
  {
    MutexLock lock(mu_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Agent& a) { return a.id == agent_id && a.enabled; });
    // Checks and reservation share one locked section, so two calls cannot both take the last
    // slot. With max_runs at 6, a call that finds 5 jobs enters and one that finds 6 is refused.
    bool ok = it != entries_.end() && !job.empty() && !jobs_.contains(job) &&
              jobs_.size() < limits_.max_runs && !prompt.empty() &&
              prompt.size() <= limits_.max_prompt && !shut_down_;
    if (!ok) return Error{kUnavailable};
    // A copy is needed because Configure or Remove may replace entries_ during the run.
    agent = *it;
    jobs_.emplace(job, run_stop);
  }
  auto deadline = std::chrono::steady_clock::now() + limits_.run_time;
  std::optional<std::stop_callback<std::function<void()>>> follow_caller;
  // If the caller's token is already stopped, this callback runs at once, and RunWriter starts
  // with a stop already requested.
  follow_caller.emplace(context.token(), [run_stop] { run_stop->request_stop(); });

  ProgressGate gate(&progress_, job, limits_.progress_interval);
  auto result = RunWriter(launcher_, agent, prompt, run_stop->get_token(), deadline, gate, writer_);

  // Destroying the callback also waits for one that is executing on another thread.
  follow_caller.reset();
  {
    MutexLock lock(mu_);
    jobs_.erase(job);
  }
  jobs_done_.notify_all();
  return result;
}

void Agents::Stop(const std::string& job) {
  MutexLock lock(mu_);
  // This only asks: the entry stays until Run erases it, so the job name cannot be reused before
  // then. An unknown job is ignored.
  if (auto it = jobs_.find(job); it != jobs_.end()) it->second->request_stop();
}

void Agents::Shutdown() {
  std::unique_lock<Mutex> lock(mu_);
  mu_.AssertHeld();
  // Run tests this flag under the same lock, so no job can join after the loop below has stopped
  // the present ones.
  shut_down_ = true;
  for (auto& [job, stop] : jobs_) stop->request_stop();
  // A stopped run ends within the output grace once its group is killed;
  // the bound keeps a child stuck in the kernel from holding up the quit.
  const auto until = std::chrono::steady_clock::now() + writer_.grace + std::chrono::seconds(4);
  // Waiting releases the lock, which Run needs to erase its job. The loop looks again after each
  // wake-up, since one finished job may leave others, and the fixed end time keeps wake-ups from
  // extending the wait.
  while (!jobs_.empty()) {
    if (jobs_done_.wait_until(lock, until) == std::cv_status::timeout) break;
  }
}

}  // namespace zq
