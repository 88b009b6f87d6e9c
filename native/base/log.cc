/*
 * Builds a time-stamped line and writes it to standard error in one locked step.
 */
#include "base/log.h"

#include <cstdio>

#include "base/mutex.h"

namespace zq {

std::string FormatLogLine(const std::tm& local, std::string_view line) {
  // The stamp takes 20 characters and a terminator, as in 2026/01/31 09:05:07 plus a space.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string out(stamp);
  out.append(line);
  out += '\n';
  return out;
}

void LogLine(std::string_view line) {
  // Keeps lines whole when several threads log at once.
  static Mutex mu;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string text = FormatLogLine(local, line);
  MutexLock lock(mu);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zq
