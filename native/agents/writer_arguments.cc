/*
 * Picks a writer's command line by comparing the agent's id with two fixed ones and otherwise
 * passes its stored arguments through.
 */
#include "agents/writer_arguments.h"

namespace zq {

// For codex and claude agent.args is ignored. Picked agents get 26-character ids in upper case and
// digits, so they reach the last return.
std::vector<std::string> WriterArguments(const Agent& agent) {
  if (agent.id == "codex") {
    return {"exec",
            "--json",
            "--ephemeral",
            "--skip-git-repo-check",
            "--ignore-user-config",
            "--sandbox",
            "read-only",
            "--disable",
            "shell_tool",
            "--disable",
            "unified_exec",
            "-c",
            "web_search=\"disabled\"",
            "-"};
  }
  if (agent.id == "claude") {
    // The empty string after --tools is a real, empty argument: no tools.
    return {"-p",
            "--safe-mode",
            "--tools",
            "",
            "--strict-mcp-config",
            "--no-session-persistence",
            "--verbose",
            "--include-partial-messages",
            "--output-format",
            "stream-json"};
  }
  return agent.args;
}

}  // namespace zq
