#pragma once

// Test doubles around the real parts: scripted dialogs, a page that records
// progress, a launcher that notes the real children it starts, and helpers
// that look for processes and descriptors in /proc.

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "agents/agent_dialogs.h"
#include "agents/posix_launcher.h"
#include "agents/progress_sink.h"

namespace zq::testing {

inline std::string MakeTempDir(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  return mkdtemp(tmpl.data());
}

// Writes an executable /bin/sh script.
inline void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
}

class FakeDialogs : public AgentDialogs {
 public:
  std::deque<Result<std::optional<std::string>>> files;
  std::deque<Result<int>> answers;
  std::vector<TrustQuestion> questions;
  int file_dialogs = 0;

  Result<std::optional<std::string>> ChooseFile(const std::string& title) override {
    std::lock_guard lock(mu_);
    ++file_dialogs;
    last_title = title;
    if (files.empty()) return std::optional<std::string>();
    auto answer = files.front();
    files.pop_front();
    return answer;
  }
  Result<int> Ask(const TrustQuestion& question) override {
    std::lock_guard lock(mu_);
    questions.push_back(question);
    if (answers.empty()) return 0;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::string last_title;

 private:
  std::mutex mu_;
};

// The page: records every event; answers delivery at once unless held, as a
// page that has stopped taking events would.
class RecordingSink : public ProgressSink {
 public:
  void Send(const std::string& job, std::string_view text,
            std::function<void()> delivered) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(job, std::string(text));
    if (hold_) {
      held_.push_back(std::move(delivered));
    } else {
      delivered();
    }
  }
  void Hold(bool hold) {
    std::lock_guard lock(mu_);
    hold_ = hold;
  }
  std::vector<std::pair<std::string, std::string>> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  std::mutex mu_;
  bool hold_ = false;
  std::vector<std::function<void()>> held_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// The real launcher, noting each child's pid (its process group id).
class NotingLauncher : public ProcessLauncher {
 public:
  Result<std::unique_ptr<ChildProcess>> Launch(const LaunchPlan& plan) override {
    auto child = real_.Launch(plan);
    std::lock_guard lock(mu_);
    plans_.push_back(plan);
    if (child) pids_.push_back(child.value()->pid());
    return child;
  }
  std::vector<pid_t> Pids() {
    std::lock_guard lock(mu_);
    return pids_;
  }
  std::vector<LaunchPlan> Plans() {
    std::lock_guard lock(mu_);
    return plans_;
  }

 private:
  PosixLauncher real_;
  std::mutex mu_;
  std::vector<pid_t> pids_;
  std::vector<LaunchPlan> plans_;
};

// Processes, zombies included, whose process group is pgid.
inline std::vector<pid_t> ProcessesInGroup(pid_t pgid) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    // After ")": state, ppid, pgrp.
    char state;
    long ppid, pgrp;
    if (sscanf(stat.c_str() + paren + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pgid) found.push_back(pid_t(std::stol(name)));
  }
  return found;
}

// Whether pid still has an entry in /proc (running or an unreaped zombie).
inline bool ProcessExists(pid_t pid) {
  return std::filesystem::exists("/proc/" + std::to_string(pid));
}

inline std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.push_back(entry.path().filename());
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

}  // namespace zq::testing
