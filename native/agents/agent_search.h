#pragma once

// Where writing agents are looked for, and the PATH a running agent gets.
// Tools installed by per-user package managers live in folders that a
// desktop session's PATH often lacks, so those are searched too.

#include <optional>
#include <string>
#include <string_view>

namespace zq {

// path_variable's elements, then the per-user tool folders under home (when
// known), then the system folders, joined with ":". Duplicates stay.
std::string AgentSearchPath(std::string_view path_variable, const std::optional<std::string>& home);

// True when path names an executable file: it exists after following links,
// is not a folder and has at least one execute permission bit.
bool IsExecutableFile(const std::string& path);

// The first absolute element of search_path holding an executable `name`,
// joined with it; "" when there is none.
std::string FindExecutable(std::string_view name, std::string_view search_path);

}  // namespace zq
