/*
 * Converts an agent record to and from JSON and checks slash commands. nlohmann::json finds both
 * converters by argument-dependent lookup, so whole vectors of agents convert too.
 */
#include "agents/agent.h"

namespace zq {

void to_json(nlohmann::json& j, const Agent& agent) {
  j = nlohmann::json{{"id", agent.id}, {"name", agent.name}, {"path", agent.path}};
  if (!agent.args.empty()) j["args"] = agent.args;
  j["command"] = agent.command;
  j["enabled"] = agent.enabled;
  j["custom"] = agent.custom;
}

namespace {

template <class T>
void ReadKey(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  // A null value reads like a missing key, as in files written by hand.
  if (it != j.end() && !it->is_null()) it->get_to(out);
}

}  // namespace

void from_json(const nlohmann::json& j, Agent& agent) {
  // Using the library's own exception type lets LoadAgents catch this together with parse errors.
  if (!j.is_object()) throw nlohmann::json::type_error::create(302, "agent is not an object", &j);
  // Resetting first means a reused object keeps nothing from an earlier read.
  agent = Agent{};
  ReadKey(j, "id", agent.id);
  ReadKey(j, "name", agent.name);
  ReadKey(j, "path", agent.path);
  ReadKey(j, "args", agent.args);
  ReadKey(j, "command", agent.command);
  ReadKey(j, "enabled", agent.enabled);
  ReadKey(j, "custom", agent.custom);
}

bool IsValidCommand(std::string_view command) {
  if (command.empty() || command.size() > 20) return false;
  if (command[0] < 'a' || command[0] > 'z') return false;
  // Explicit ASCII ranges reject the bytes of "é" whatever the locale is.
  for (char c : command.substr(1)) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace zq
