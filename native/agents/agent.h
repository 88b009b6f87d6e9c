#pragma once

// One registered writing agent, as agents.json stores it and the page sees it.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zq {

struct Agent {
  std::string id;                 // a built-in's own id, or 26 base-32 characters
  std::string name;               // display name
  std::string path;               // absolute path of the executable
  std::vector<std::string> args;  // passed to agents other than claude and codex
  std::string command;            // the slash command without "/"
  bool enabled = false;
  bool custom = false;  // registered by the user; only these can be removed

  bool operator==(const Agent&) const = default;
};

// "args" is left out when empty.
void to_json(nlohmann::json& j, const Agent& agent);
// Throws nlohmann::json::exception when a key has the wrong type; missing
// keys keep their zero values.
void from_json(const nlohmann::json& j, Agent& agent);

// A lower-case letter, then up to 19 lower-case letters, digits, "_" or "-".
bool IsValidCommand(std::string_view command);

// The well-known tools looked for on the search path, in registry order.
struct BuiltinAgent {
  std::string_view id;
  std::string_view name;
};
inline constexpr BuiltinAgent kBuiltinAgents[] = {
    {"claude", "Claude Code"},
    {"codex", "Codex"},
    {"vemo", "Vemo"},
};

}  // namespace zq
