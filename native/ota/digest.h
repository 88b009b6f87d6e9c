#pragma once

#include <string>
#include <string_view>

namespace zq::ota {

// The SHA-256 of bytes as 64 lower-case hexadecimal digits.
std::string Digest(std::string_view bytes);

// True for exactly 64 lower-case hexadecimal digits. A digest text names
// files and URLs, so nothing else may ever be used as one.
bool IsDigestText(std::string_view text);

}  // namespace zq::ota
