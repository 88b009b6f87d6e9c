/*
 * Computes the SHA-256 digest that file contents are compared by, using libsodium.
 */
#include "mirror/disk_entry.h"

#include <sodium.h>

namespace zq {

Sha256Digest Sha256(std::string_view bytes) {
  Sha256Digest out;
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return out;
}

}  // namespace zq
