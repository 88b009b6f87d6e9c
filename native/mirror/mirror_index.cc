/*
 * Turns the path-to-identifier map into fixed JSON text and parses such text back. The encoder
 * takes its order from the std::map and its escapes from AppendString, while the decoder leaves
 * parsing to nlohmann::json and accepts any layout.
 */
#include "mirror/mirror_index.h"

#include <nlohmann/json.hpp>

namespace zq {
namespace {

void AppendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 up would be negative without this cast, pass the c <
    // 0x20 test and be escaped instead of copied.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
        out += "\\u00";
        // The high half comes first: '<' is 0x3C, which gives '3' and then 'c'.
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string EncodeIndex(const IndexMap& ids) {
  if (ids.empty()) return "{}\n";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [path, id] : ids) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    AppendString(out, path);
    out += ": ";
    AppendString(out, id);
  }
  out += "\n}\n";
  return out;
}

Result<IndexMap> DecodeIndex(std::string_view text) {
  const Error invalid{"invalid .zelva/index.json"};
  // The false turns exceptions off, so malformed text yields a discarded value, tested next.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return invalid;
  IndexMap ids;
  for (const auto& [path, id] : json.items()) {
    if (!id.is_string()) return invalid;
    ids[path] = id.get<std::string>();
  }
  return ids;
}

}  // namespace zq
