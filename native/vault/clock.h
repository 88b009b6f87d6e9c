#pragma once

// The time source of the native services, injectable so tests can move time
// without sleeping.

#include <cstdint>
#include <functional>

namespace zq {

/// Returns the current time in milliseconds since the Unix epoch.
using Clock = std::function<int64_t()>;

/// Reads the system's real-time clock, in milliseconds since the Unix epoch.
int64_t SystemMillis();

}  // namespace zq
