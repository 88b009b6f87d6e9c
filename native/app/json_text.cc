/*
 * Turns page text into JSON values and back. Parsing tries the text as it stands and pays for the
 * rewriting pass when that fails; the second parse then decides whether the text is JSON at all.
 */
#include "app/json_text.h"

namespace zq {
namespace {

// Needs four hex digits at the offset, most significant first, so "00e9" gives 0xE9; a short text
// or another character gives nullopt.
std::optional<unsigned> Hex4(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return std::nullopt;
  unsigned v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= unsigned(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= unsigned(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= unsigned(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return v;
}

bool IsHigh(unsigned u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(unsigned u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::string MendLoneSurrogates(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    // Backslashes only occur inside strings in valid JSON, and an escaped
    // backslash is consumed as a pair, so "\\ud800" is never mistaken.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i++];
      continue;
    }
    if (s[i + 1] != 'u') {
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    auto unit = Hex4(s, i + 2);
    if (!unit) {  // malformed; leave it for the parser to refuse
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (IsHigh(*unit)) {
      // A pair takes twelve characters: the second escape starts at i + 6 and its digits at i + 8.
      // The length check keeps these reads inside the text.
      if (i + 12 <= s.size() && s[i + 6] == '\\' && s[i + 7] == 'u') {
        auto next = Hex4(s, i + 8);
        if (next && IsLow(*next)) {
          out.append(s.substr(i, 12));
          i += 12;
          continue;
        }
      }
      // Just this half is replaced and skipped. What follows is examined afresh, so a high half
      // before a full pair leaves that pair whole.
      out += "\\ufffd";
    } else if (IsLow(*unit)) {
      out += "\\ufffd";
    } else {
      out.append(s.substr(i, 6));
    }
    i += 6;
  }
  return out;
}

std::optional<nlohmann::json> ParsePageJson(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    value = nlohmann::json::parse(MendLoneSurrogates(text), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
  }
  return value;
}

std::string EncodeJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zq
