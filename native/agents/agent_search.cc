/*
 * Builds a colon-separated folder list and looks programs up in it with stat alone, without
 * starting them.
 */
#include "agents/agent_search.h"

#include <sys/stat.h>

#include <vector>

namespace zq {

std::string AgentSearchPath(std::string_view path_variable,
                            const std::optional<std::string>& home) {
  std::vector<std::string> parts;
  // Splitting an empty variable would yield one empty element, and so a leading ":" in the result.
  if (!path_variable.empty()) {
    size_t start = 0;
    // Empty elements are kept: "/a::/b" gives "/a", "" and "/b". On the last element colon is
    // npos, and substr cuts the oversized count to the text that is left.
    for (;;) {
      size_t colon = path_variable.find(':', start);
      parts.emplace_back(path_variable.substr(start, colon - start));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  }
  if (home) {
    for (const char* sub : {"/.local/bin", "/.volta/bin", "/.bun/bin"})
      parts.push_back(*home + sub);
  }
  for (const char* dir : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"}) {
    parts.emplace_back(dir);
  }
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += ':';
    joined += parts[i];
  }
  return joined;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::string FindExecutable(std::string_view name, std::string_view search_path) {
  size_t start = 0;
  for (;;) {
    size_t colon = search_path.find(':', start);
    std::string_view dir = search_path.substr(start, colon - start);
    // Empty and relative elements would depend on the working directory, so
    // "bin:/nonexistent:/bin" finds "sh" as "/bin/sh".
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return "";
    start = colon + 1;
  }
}

}  // namespace zq
