#pragma once

#include <functional>

#include "app/services.h"
#include "app/shell.h"

namespace zq {

// The desktop program around start-up: builds the GTK shell with the
// embedded page and runs start-up with the given services. `prepare` may bind
// extra services before start-up (test hosts only). Returns the exit status.
int RunDesktop(int argc, char** argv, Services& services,
               const std::function<void(Shell&)>& prepare = nullptr);

}  // namespace zq
