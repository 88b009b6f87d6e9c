#pragma once

#include <string>

#include "app/services.h"
#include "app/shell.h"
#include "base/log.h"

namespace zq {

struct StartupSettings {
  std::string display_name;  // "Zelva Quip"
  std::string version;
  std::string release;   // "1" in a release build
  std::string run_mode;  // the shell's run-mode variable; "production" enables updates
};

// The name of the run-mode environment variable.
inline constexpr const char* kRunModeVariable = "ZELVAQUIP_ENV";

// The program from the single-instance lock to the last clean-up. Returns the
// exit status: 0 after a normal quit or when another instance runs, 1 after a
// fatal error (logged; clean-ups are then skipped).
int RunApp(Shell& shell, Services& services, const StartupSettings& settings, const LogSink& log);

}  // namespace zq
