#pragma once

#include "app/shell.h"
#include "base/result.h"

namespace zq {

// A message dialog shown on the main thread before the event loop runs, for
// failures at start-up that a user who started the app from a launcher must
// see. Blocks until answered; an error when no display can be opened.
Result<int> RunStartupMessageDialog(const MessageDialogOptions& options);

}  // namespace zq
