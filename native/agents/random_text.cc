#include "agents/random_text.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace zq {
namespace {

// getrandom only fails on a kernel without it, which this program does not
// run on; a short read is retried.
std::vector<uint8_t> RandomBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  size_t filled = 0;
  while (filled < count) {
    ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    filled += size_t(got);
  }
  return bytes;
}

}  // namespace

std::string RandomBase32(size_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  for (uint8_t byte : RandomBytes(count)) out += kAlphabet[byte & 31];
  return out;
}

std::string RandomDigits(size_t count) {
  std::string out;
  while (out.size() < count) {
    for (uint8_t byte : RandomBytes(count)) {
      // Rejecting 250-255 keeps the ten digits equally likely.
      if (byte < 250 && out.size() < count) out += char('0' + byte % 10);
    }
  }
  return out;
}

}  // namespace zq
