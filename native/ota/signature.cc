/*
 * Wraps libsodium for Base64 and Ed25519 verification. Key and signature text both pass through
 * DecodeBase64, which also initialises the library, and must then have their exact byte length
 * before they are used. Malformed input ends as nullopt or false.
 */
#include "ota/signature.h"

#include <sodium.h>

namespace zq::ota {
namespace {

// libsodium must be initialised before its first use; sodium_init is safe to
// call from several threads and more than once.
bool SodiumReady() {
  static const bool kReady = sodium_init() >= 0;
  return kReady;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (!SodiumReady()) return std::nullopt;
  // Four characters give at most three bytes, and the extra 3 cover a length that is no multiple
  // of four. "aGk=" gets room for 6 bytes and uses 2.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // Trailing bytes the decoder stopped at are not Base64.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  // The length includes the terminating NUL: two bytes need 5 characters, of which 4 remain.
  const size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminating NUL
  return out;
}

std::optional<PublicKey> DecodePublicKey(std::string_view base64) {
  auto bytes = DecodeBase64(base64);
  if (!bytes || bytes->size() != crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  PublicKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

bool VerifySignature(const PublicKey& key, std::string_view message,
                     std::string_view signature_base64) {
  auto signature = DecodeBase64(signature_base64);
  // The verifier takes a bare pointer and reads crypto_sign_BYTES from it, so a shorter string
  // would be read past its end.
  if (!signature || signature->size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

}  // namespace zq::ota
