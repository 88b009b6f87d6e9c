/*
 * Recognises, creates and derives note identifiers. MigrateNoteId passes a current identifier
 * through, and otherwise hashes the scope's vault key with the old identifier and hands the
 * digest, with the time found by LegacyNoteTime, to FormatNoteId. NewNoteId uses the same
 * formatter with random bytes and the present time. The derivation has no random or clock input,
 * so the same scope and identifier give the same result on each run.
 */
#include "vault/note_id.h"

#include <sodium.h>

#include <array>
#include <nlohmann/json.hpp>

#include "vault/clock.h"

namespace zq {
namespace {

bool IsLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Matches 13 decimal digits and a "-" at s[at...]; stores their value in t.
bool MatchTimeDigits(std::string_view s, size_t at, int64_t& t) {
  // Needs 14 characters from at on: 13 digits and the dash. Checking the length first keeps the
  // index below in range, and t is written only on a full match.
  if (s.size() < at + 14 || s[at + 13] != '-') return false;
  int64_t v = 0;
  for (size_t i = at; i < at + 13; i++) {
    if (!IsDigit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
  }
  t = v;
  return true;
}

// The vault key of a scope: the second element of the JSON array after ":",
// or empty for any scope that does not begin with ":".
Result<std::string> VaultKey(std::string_view scope) {
  if (scope.empty() || scope[0] != ':') return std::string();
  // With exceptions off, malformed or trailing text gives a discarded value, which is not an array
  // and so fails the next check.
  auto parsed = nlohmann::json::parse(scope.substr(1), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array() || parsed.size() != 2 || !parsed[0].is_string() ||
      !parsed[1].is_string()) {
    return Error{"invalid account scope", ErrorCode::kInvalidArgument};
  }
  std::string key = parsed[1].get<std::string>();
  if (key.empty()) return Error{"invalid account scope", ErrorCode::kInvalidArgument};
  return key;
}

}  // namespace

bool IsNoteId(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < 36; i++) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
    } else if (!IsLowerHex(s[i])) {
      return false;
    }
  }
  return s[14] == '7' && (s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b');
}

std::string FormatNoteId(int64_t t, std::span<uint8_t> r) {
  auto u = static_cast<uint64_t>(t);
  // Writes the low 48 bits of the time, highest byte first, so identifiers sort by time as text.
  // For 1700000000000 the bytes are 01 8b cf e5 68 00.
  for (int i = 0; i < 6; i++) r[i] = static_cast<uint8_t>(u >> (40 - 8 * i));
  // Keeps the low four bits of the byte and sets the high ones to 7: 0xff becomes 0x7f. The
  // variant step below keeps six bits, turning 0xff into 0xbf.
  r[6] = static_cast<uint8_t>(0x70 | (r[6] & 0x0f));
  r[8] = static_cast<uint8_t>(0x80 | (r[8] & 0x3f));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; i++) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[r[i] >> 4]);
    out.push_back(kHex[r[i] & 0x0f]);
  }
  return out;
}

std::string NewNoteId() {
  std::array<uint8_t, 16> r;
  // Initialised once; randombytes works even if that failed, reading the
  // system source directly.
  static const int kSodiumReady = sodium_init();
  (void)kSodiumReady;
  randombytes_buf(r.data(), r.size());
  return FormatNoteId(SystemMillis(), r);
}

int64_t LegacyNoteTime(std::string_view id) {
  static constexpr std::string_view kNote = "note-";
  static constexpr std::string_view kConflict = "(Conflict ";
  int64_t t = kDefaultLegacyTime;
  size_t i = 0;
  while (i < id.size()) {
    int64_t v;
    if (i == 0 && id.starts_with(kNote) && MatchTimeDigits(id, kNote.size(), v)) {
      t = v;
      // Skips the prefix, 13 digits and dash, so a further match may begin right after the dash
      // and replace this time.
      i = kNote.size() + 14;
    } else if (id.substr(i).starts_with(kConflict) &&
               MatchTimeDigits(id, i + kConflict.size(), v)) {
      t = v;
      i += kConflict.size() + 14;
    } else {
      i++;
    }
  }
  return t;
}

Result<std::string> MigrateNoteId(std::string_view scope, std::string_view id) {
  if (IsNoteId(id)) return std::string(id);
  auto key = VaultKey(scope);
  if (!key) return key.error();
  std::array<uint8_t, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  const uint8_t zero = 0;
  crypto_hash_sha256_update(&st, reinterpret_cast<const uint8_t*>(key.value().data()),
                            key.value().size());
  // The zero byte separates key and identifier; without it, key "ab" with id "c" would hash the
  // same as key "a" with id "bc".
  crypto_hash_sha256_update(&st, &zero, 1);
  crypto_hash_sha256_update(&st, reinterpret_cast<const uint8_t*>(id.data()), id.size());
  crypto_hash_sha256_final(&st, digest.data());
  // The digest has 32 bytes, of which the first 16 are used, and the time then overwrites the
  // first six of those.
  return FormatNoteId(LegacyNoteTime(id), digest);
}

}  // namespace zq
