#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zq {

// Parses JSON text from the page. A lone UTF-16 surrogate escape ("\ud800"
// without its partner), which JSON.stringify emits for a broken string, is
// read as U+FFFD instead of failing the whole text. Returns nullopt when the
// text is not JSON.
std::optional<nlohmann::json> ParsePageJson(std::string_view text);

// Rewrites every lone surrogate escape of JSON text as "\ufffd"; escaped
// surrogate pairs and all other text are kept byte for byte.
std::string MendLoneSurrogates(std::string_view text);

// Encodes a value as compact JSON text. Strings that are not valid UTF-8 are
// encoded with U+FFFD in place of each bad sequence, so encoding never fails.
std::string EncodeJson(const nlohmann::json& value);

}  // namespace zq
