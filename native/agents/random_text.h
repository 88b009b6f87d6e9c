#pragma once

// Random names from the system's cryptographic source.

#include <string>

namespace zq {

// `count` characters of the RFC 4648 base-32 alphabet ("A"-"Z", "2"-"7"),
// five random bits each: 26 of them carry 130 bits.
std::string RandomBase32(size_t count);

// `count` random decimal digits, for temporary file and folder names.
std::string RandomDigits(size_t count);

}  // namespace zq
