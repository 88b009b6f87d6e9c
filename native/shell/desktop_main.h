#pragma once

#include <functional>
#include <memory>

#include "app/services.h"
#include "app/shell.h"

namespace zq {

// Makes the services over the shell they use for dialogs and broadcasts.
using ServicesFactory = std::function<std::unique_ptr<Services>(Shell&)>;

// The desktop program around start-up: builds the GTK shell with the
// embedded page and runs start-up with the services made by `make`.
// `prepare` may bind extra services before start-up (test hosts only).
// Returns the exit status.
int RunDesktop(int argc, char** argv, const ServicesFactory& make,
               const std::function<void(Shell&)>& prepare = nullptr);

}  // namespace zq
