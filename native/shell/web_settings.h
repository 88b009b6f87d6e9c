#pragma once

// The web view's settings: what the page needs and nothing of the engine's
// that it never uses, since every enabled feature costs start-up time and
// memory in the page's process.

#include <webkit2/webkit2.h>

#include "shell/gobject_ptr.h"

namespace zq {

// developer_extras: the inspector, for development builds only.
GObjectPtr<WebKitSettings> MakeWebSettings(bool developer_extras);

}  // namespace zq
