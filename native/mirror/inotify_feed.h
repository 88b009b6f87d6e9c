#pragma once

#include <memory>
#include <string>

#include "mirror/file_system.h"

namespace zq {

/// A change feed over inotify for the tree at path, or null on network and
/// user-space file systems (whose changes made elsewhere inotify never
/// sees) and where inotify is unavailable.
std::unique_ptr<ChangeFeed> OpenInotifyFeed(const std::string& path);

}  // namespace zq
