#pragma once

// The command lines of writer runs. The two well-known tools are driven with
// fixed arguments that turn off their tools, sessions and sandbox escapes;
// every other agent gets its own arguments.

#include <string>
#include <vector>

#include "agents/agent.h"

namespace zq {

// Arguments after the executable, decided by the agent's id alone.
std::vector<std::string> WriterArguments(const Agent& agent);

}  // namespace zq
