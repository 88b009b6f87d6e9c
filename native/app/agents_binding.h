#pragma once

// The agent registry as the page reaches it: the "Agents" service, its
// dialogs through the shell and its progress as the event "agent:writing".

#include "agents/agent_dialogs.h"
#include "agents/agents.h"
#include "agents/progress_sink.h"
#include "app/dispatcher.h"
#include "app/shell.h"

namespace zq {

// Exports List, Configure, Remove, Pick, Run and Stop. Shutdown is the
// host's alone.
BoundService BindAgents(Agents& agents);

// The shell's open and message dialogs; a dismissed dialog is no choice.
class ShellAgentDialogs : public AgentDialogs {
 public:
  explicit ShellAgentDialogs(Shell& shell) : shell_(shell) {}
  Result<std::optional<std::string>> ChooseFile(const std::string& title) override;
  Result<int> Ask(const TrustQuestion& question) override;

 private:
  Shell& shell_;
};

// Broadcasts "agent:writing" with {id, text} to every page. The shell
// queues the event for its main loop and gives no word of delivery, so the
// event counts as delivered once queued; the run's own rate limit then
// bounds what can wait in that queue.
class ShellProgressSink : public ProgressSink {
 public:
  explicit ShellProgressSink(Shell& shell) : shell_(shell) {}
  void Send(const std::string& job, std::string_view text,
            std::function<void()> delivered) override;

 private:
  Shell& shell_;
};

}  // namespace zq
