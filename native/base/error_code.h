#pragma once

// The kinds of failure the native side tells apart. The kind travels with
// the message to the page, so callers decide by kind and never by comparing
// message texts, which stay free to change.

#include <string_view>

namespace zq {

enum class ErrorCode {
  kFailed,           // anything not named below
  kInvalidArgument,  // the caller passed something unusable
  kNotFound,         // what was asked for does not exist
  kNotBound,         // no such bridge method
  kCancelled,        // the user dismissed a dialog, or the caller went away
  kBusy,             // refused for now; the same call may succeed later
  kIo,               // the file system or another outside resource failed
};

// The code as the bridge sends it: "failed", "invalid-argument", ...
std::string_view ErrorCodeText(ErrorCode code);

}  // namespace zq
