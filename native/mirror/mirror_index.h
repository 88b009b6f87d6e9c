#pragma once

// The text of .zelva/index.json: a JSON object mapping each note file's
// relative path to its note identifier. Written byte for byte the same way
// every time, so the page's folder store and this side produce identical
// files for identical mappings.

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zq {

/// Path to note identifier, in ascending byte order of the path.
using IndexMap = std::map<std::string, std::string>;

/// Members sorted by path, two spaces of indentation, one member per line,
/// "<", ">" and "&" escaped as \u003c, \u003e and \u0026, one line feed at
/// the end; the empty mapping is "{}" and a line feed.
std::string EncodeIndex(const IndexMap& ids);

/// Any JSON object whose values are all strings. Anything else, the literal
/// null included, fails with "invalid .zelva/index.json".
Result<IndexMap> DecodeIndex(std::string_view text);

}  // namespace zq
