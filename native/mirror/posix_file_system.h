#pragma once

#include <memory>

#include "mirror/file_system.h"

namespace zq {

/// The real file system. With use_openat2 false, confined paths are always
/// resolved by the portable walk of O_NOFOLLOW opens (tests run both ways;
/// kernels before 5.6 have no openat2 and take the walk on their own).
std::unique_ptr<FileSystem> MakePosixFileSystem(bool use_openat2 = true);

}  // namespace zq
