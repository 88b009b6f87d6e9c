#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zq::ota {

using PublicKey = std::array<unsigned char, 32>;

// Strict standard Base64 (with padding, no white space); nullopt otherwise.
std::optional<std::string> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::string_view bytes);

// The signer's key from its Base64 text; nullopt unless it decodes to
// exactly 32 bytes.
std::optional<PublicKey> DecodePublicKey(std::string_view base64);

// Pure Ed25519 (no context, no pre-hashing) over message. The signature text
// must decode to exactly 64 bytes: a shorter or longer one is refused before
// the verifier ever sees it.
bool VerifySignature(const PublicKey& key, std::string_view message,
                     std::string_view signature_base64);

}  // namespace zq::ota
