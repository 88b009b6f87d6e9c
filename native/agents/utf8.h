#pragma once

#include <cstddef>
#include <string_view>

namespace zq {

// How much of a growing text is known to be well-formed UTF-8.
struct Utf8Scan {
  size_t valid = 0;     // length of the longest prefix of complete, valid sequences
  bool broken = false;  // an invalid sequence follows that prefix (not just a cut one)
};

// Scans text from `from`, which must be the end of a valid prefix found
// earlier, so a growing text is checked once in total rather than once per piece.
Utf8Scan ScanUtf8(std::string_view text, size_t from = 0);

inline bool IsValidUtf8(std::string_view text) {
  return ScanUtf8(text).valid == text.size();
}

}  // namespace zq
