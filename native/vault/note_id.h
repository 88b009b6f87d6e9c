#pragma once

// Note identifiers: lower-case UUID version 7 text, and the deterministic
// mapping of legacy free-form identifiers onto them. The page implements the
// same mapping; testdata/legacy_note_ids.json holds the vectors both sides
// must reproduce.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zq {

/// Time given to legacy identifiers that carry none (2026-12-14 00:00:00 UTC).
inline constexpr int64_t kDefaultLegacyTime = 1797206400000;

/// True when s is a note identifier: 8-4-4-4-12 lower-case hex digits with
/// version digit 7 and variant digit 8, 9, a or b.
bool IsNoteId(std::string_view s);

/// Builds an identifier from time t (ms) and at least 16 bytes r. Overwrites
/// r[0..5] with t and sets the version and variant bits of r[6] and r[8];
/// bytes past the 16th are ignored.
std::string FormatNoteId(int64_t t, std::span<uint8_t> r);

/// A fresh identifier from the current time and 16 cryptographically random
/// bytes.
std::string NewNoteId();

/// The time of a legacy identifier: the 13 digits of the last match of
/// "note-" at the start or "(Conflict " anywhere, followed by 13 digits and
/// "-"; kDefaultLegacyTime when there is none.
int64_t LegacyNoteTime(std::string_view id);

/// The identifier to use for id in scope: id itself when it already is one,
/// otherwise derived from the scope's vault key and id. Fails with "invalid
/// account scope" for a ":"-scope that is not a two-string JSON array with a
/// non-empty second element.
Result<std::string> MigrateNoteId(std::string_view scope, std::string_view id);

}  // namespace zq
