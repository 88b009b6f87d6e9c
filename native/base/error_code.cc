/*
 * Maps every failure kind to the fixed text that travels over the bridge.
 */
#include "base/error_code.h"

namespace zq {

std::string_view ErrorCodeText(ErrorCode code) {
  switch (code) {
    case ErrorCode::kInvalidArgument:
      return "invalid-argument";
    case ErrorCode::kNotFound:
      return "not-found";
    case ErrorCode::kNotBound:
      return "not-bound";
    case ErrorCode::kCancelled:
      return "cancelled";
    case ErrorCode::kBusy:
      return "busy";
    case ErrorCode::kIo:
      return "io";
    // Shares the return after the switch, which also covers values outside the enumerators.
    case ErrorCode::kFailed:
      break;
  }
  return "failed";
}

}  // namespace zq
