#include "ota/manifest.h"

#include <nlohmann/json.hpp>

#include "ota/digest.h"

namespace zq::ota {

std::string Manifest::Message(std::string_view app_id) const {
  std::string out;
  out.append(app_id).push_back('\n');
  out.append(target).push_back('\n');
  out.append(std::to_string(sequence)).push_back('\n');
  out.append(sha256);
  return out;
}

std::optional<Manifest> ParseManifest(std::string_view bytes) {
  if (bytes.size() > kManifestLimit) return std::nullopt;
  auto json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  auto target = json.find("target");
  auto sequence = json.find("sequence");
  auto sha256 = json.find("sha256");
  auto signature = json.find("signature");
  if (target == json.end() || !target->is_string()) return std::nullopt;
  if (sequence == json.end() || !sequence->is_number_integer()) return std::nullopt;
  if (sha256 == json.end() || !sha256->is_string()) return std::nullopt;
  if (signature == json.end() || !signature->is_string()) return std::nullopt;
  Manifest manifest;
  manifest.target = target->get<std::string>();
  // An unsigned number beyond int64 has no meaning as a sequence.
  if (sequence->is_number_unsigned() && sequence->get<uint64_t>() > uint64_t(INT64_MAX)) {
    return std::nullopt;
  }
  manifest.sequence = sequence->get<int64_t>();
  manifest.sha256 = sha256->get<std::string>();
  manifest.signature = signature->get<std::string>();
  return manifest;
}

bool IsValid(const Manifest& manifest, const Signer& signer) {
  return manifest.target == signer.target && manifest.sequence > 0 &&
         IsDigestText(manifest.sha256) &&
         VerifySignature(signer.key, manifest.Message(signer.app_id), manifest.signature);
}

}  // namespace zq::ota
