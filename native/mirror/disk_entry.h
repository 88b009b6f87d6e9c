#pragma once

// The fingerprint of a note file as the mirror last wrote or read it.

#include <array>
#include <cstdint>
#include <string_view>

#include "mirror/file_system.h"

namespace zq {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);

struct DiskEntry {
  int64_t mod_time_ns = 0;
  int64_t size = 0;
  Sha256Digest hash{};

  /// True when the status shows the same modification time and size, so
  /// the content is taken to be unchanged without reading it.
  bool SameStat(const FileStat& stat) const {
    return stat.mod_time_ns == mod_time_ns && stat.size == size;
  }
};

inline DiskEntry MakeDiskEntry(const FileStat& stat, const Sha256Digest& hash) {
  return DiskEntry{stat.mod_time_ns, stat.size, hash};
}

}  // namespace zq
