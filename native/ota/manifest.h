#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ota/signature.h"

namespace zq::ota {

// The largest manifest that is downloaded or decoded.
inline constexpr size_t kManifestLimit = 4096;

// A release as its server describes it; the signature covers Message().
struct Manifest {
  std::string target;     // the application version the release is for
  int64_t sequence = 0;   // higher is newer
  std::string sha256;     // digest text of the archive
  std::string signature;  // standard Base64 of the Ed25519 signature

  // The application identifier, target, sequence and digest, each but the
  // last followed by a line feed.
  std::string Message(std::string_view app_id) const;
};

// A JSON object with the four keys of the right types; nullopt otherwise.
std::optional<Manifest> ParseManifest(std::string_view bytes);

// What a release must be to be trusted at all.
struct Signer {
  PublicKey key;
  std::string app_id;
  std::string target;  // the running application version
};

// The manifest names this target with a positive sequence and a well-formed
// digest, and is signed by the signer's key. The digest's form is checked
// here, before anything builds a path or URL from it.
bool IsValid(const Manifest& manifest, const Signer& signer);

}  // namespace zq::ota
