/*
 * Reads the system's wall clock, which can jump backwards when the time is set.
 */
#include "vault/clock.h"

#include <chrono>

namespace zq {

int64_t SystemMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace zq
