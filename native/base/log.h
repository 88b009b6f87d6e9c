#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace zq {

// Receives one log line without its time stamp ("mirror scan: ...").
using LogSink = std::function<void(std::string_view line)>;

// Prefixes a line with the local date and time: "2026/01/31 09:05:07 text".
std::string FormatLogLine(const std::tm& local, std::string_view line);

// Writes one time-stamped line to standard error. Safe from any thread; lines
// never interleave.
void LogLine(std::string_view line);

}  // namespace zq
