/*
 * Walks the text one sequence at a time, choosing the length and the second byte's bounds from the
 * lead byte, and moves the valid end only past complete sequences.
 */
#include "agents/utf8.h"

#include <cstdint>

namespace zq {

Utf8Scan ScanUtf8(std::string_view text, size_t from) {
  Utf8Scan scan{from, false};
  size_t i = from;
  while (i < text.size()) {
    auto byte = [&](size_t k) { return uint8_t(text[k]); };
    uint8_t lead = byte(i);
    size_t length;
    uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      // A stray continuation byte, C0, C1 or anything above F4 cannot start a sequence.
      scan.broken = true;
      return scan;
    }
    for (size_t k = 1; k < length; ++k) {
      // For "a" followed by a lone C3, valid is 1 and broken false; a later scan from 1 rereads C3
      // with its next byte.
      if (i + k >= text.size()) return scan;  // cut short: may complete later
      uint8_t b = byte(i + k);
      bool ok = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
      if (!ok) {
        scan.broken = true;
        return scan;
      }
    }
    i += length;
    scan.valid = i;
  }
  return scan;
}

}  // namespace zq
