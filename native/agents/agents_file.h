#pragma once

// agents.json: the registry as a compact JSON array, written so that a
// reader never sees half a file and only the owner can read it.

#include <string>
#include <vector>

#include "agents/agent.h"
#include "base/result.h"

namespace zq {

// The stored list. A missing, unreadable or malformed file, or the literal
// null, reads as an empty list: a damaged file is replaced by the next save.
std::vector<Agent> LoadAgents(const std::string& file);

// Writes list to a new owner-only temporary file in file's folder, flushes
// it, renames it over file and flushes the folder, so the rename itself
// survives a crash. On failure the temporary file is removed and file is
// untouched.
Status SaveAgents(const std::string& file, const std::vector<Agent>& list);

}  // namespace zq
