/*
 * Turns note text into file names and decides which relative paths may name a note file. Text
 * flows from ExtractTitle to MarkdownFilename, which keeps the words of the title, while
 * SafeNotePath first cleans a path as plain text and then looks at each step of it on disk.
 * DecodeUtf8 lies under all the text handling: it moves forward on every call, by one byte on bad
 * input, so the loops built on it always end.
 */
#include "mirror/naming.h"

#include <vector>

#include "mirror/file_system.h"
#include "mirror/unicode_chars.h"

namespace zq {
namespace {

// Expects a valid code point and checks nothing itself. U+00E9 takes the two-byte branch: 0xC0 | 3
// gives C3 and 0x80 | 0x29 gives A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// s without leading and trailing white space. Bytes that are not valid
// UTF-8 are never white space.
std::string_view TrimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    char32_t c = DecodeUtf8(s, next);
    if (c == kInvalidUtf8 || !IsWhiteSpace(c)) break;
    begin = next;
  }
  size_t end = begin;
  // Decoding only runs forward, so trailing space is found by moving end past each character that
  // is not space. For "a b " it stops at 1, then 3, leaving "a b"; if all is space, end stays at
  // begin.
  for (size_t i = begin; i < s.size();) {
    char32_t c = DecodeUtf8(s, i);
    if (c == kInvalidUtf8 || !IsWhiteSpace(c)) end = i;
  }
  return s.substr(begin, end - begin);
}

// The first max bytes of s with every byte that is not part of a valid
// UTF-8 sequence left out (this drops a character cut in two at the end).
std::string ValidPrefix(std::string_view s, size_t max) {
  // The cut comes before the filtering, so dropped bytes are not made up for from later text. With
  // 119 "a" and a two-byte character, a limit of 120 leaves half the character, which is dropped.
  std::string_view cut = s.substr(0, max);
  std::string out;
  out.reserve(cut.size());
  for (size_t i = 0; i < cut.size();) {
    size_t start = i;
    if (DecodeUtf8(cut, i) != kInvalidUtf8) out.append(cut.substr(start, i - start));
  }
  return out;
}

}  // namespace

// Needs i < s.size(), as the first byte is read unchecked. A bad sequence costs one byte, not its
// full length, so a valid character right after a broken lead byte is still found.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t need;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kInvalidUtf8;
  }
  // The lead byte counts among the bytes left, so need + 1 are required: E2 82 has two left where
  // three are wanted.
  if (s.size() - i <= need) {
    ++i;
    return kInvalidUtf8;
  }
  for (size_t k = 1; k <= need; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kInvalidUtf8;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // The minimum catches overlong forms: C0 AF decodes to 0x2F, below 0x80. ED A0 80 gives the
  // surrogate 0xD800, and F4 90 80 80 gives 0x110000, past the last code point.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kInvalidUtf8;
  }
  i += need + 1;
  return c;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (DecodeUtf8(s, i) == kInvalidUtf8) return false;
  }
  return true;
}

std::string ExtractTitle(std::string_view content) {
  size_t start = 0;
  for (;;) {
    size_t end = content.find('\n', start);
    std::string_view line =
        content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimSpace(line);
    if (!line.empty()) {
      size_t hashes = 0;
      while (hashes < line.size() && hashes < 6 && line[hashes] == '#') ++hashes;
      std::string_view title = line;
      // A heading needs a space after at most six marks. "#Heading" and "####### Seven" therefore
      // keep their marks, and "# " has been trimmed to "#", which stays as the title.
      if (hashes > 0 && hashes < line.size() && line[hashes] == ' ') {
        title = TrimSpace(line.substr(hashes + 1));
      }
      // A short title is returned as it is, invalid bytes included; only a longer one is filtered.
      if (title.size() <= kMaxTitleBytes) return std::string(title);
      std::string cut = ValidPrefix(title, kMaxTitleBytes);
      // If the cut held no valid character, the search moves on to the next line.
      if (!cut.empty()) return cut;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return "Untitled";
}

std::string MarkdownFilename(std::string_view content) {
  std::string title = ExtractTitle(content);
  std::string name;
  bool in_word = false;
  for (size_t i = 0; i < title.size();) {
    char32_t c = DecodeUtf8(title, i);
    bool word = c != kInvalidUtf8 && (c == U'_' || IsWordChar(c));
    // Invalid bytes end a word just as punctuation does.
    if (!word) {
      in_word = false;
      continue;
    }
    // The dash is added when a later word starts, so none can lead, trail or double: "Hello,
    // World! (draft)" becomes "hello-world-draft".
    if (!in_word && !name.empty()) name += '-';
    in_word = true;
    AppendUtf8(name, SimpleLower(c));
  }
  if (name.empty()) return "untitled.md";
  return name + ".md";
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> out;
  size_t start = 0;
  // Going on at start == size handles a trailing "/" as one more empty element, which is skipped.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view element = path.substr(start, slash - start);
    start = slash + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A ".." removes the element before it, unless that is itself an unresolved "..". So
      // "a/../../b" gives "../b", while at the root the extra ".." is dropped and "/../x" gives
      // "/x".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(element);
      }
      continue;
    }
    out.push_back(element);
  }
  std::string clean = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) clean += '/';
    clean += out[i];
  }
  return clean.empty() ? "." : clean;
}

bool HasMarkdownSuffix(std::string_view s) {
  if (s.size() < 3) return false;
  std::string_view tail = s.substr(s.size() - 3);
  return tail[0] == '.' && (tail[1] == 'm' || tail[1] == 'M') && (tail[2] == 'd' || tail[2] == 'D');
}

std::optional<std::string> SafeNotePath(Folder& folder, std::string_view rel) {
  std::string clean = CleanPath(rel);
  // Cleaning leaves unresolved ".." only at the front, so "a/../../b.md" arrives here as
  // "../b.md".
  if (clean == "." || clean.front() == '/' || clean.starts_with("../") || clean == ".." ||
      clean.find("/../") != std::string::npos) {
    return std::nullopt;
  }
  size_t start = 0;
  for (;;) {
    size_t slash = clean.find('/', start);
    std::string_view element = std::string_view(clean).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start);
    // Cleaning left no empty element, so front() is valid.
    if (element.front() == '.' || element == "node_modules") return std::nullopt;
    // Each prefix is looked up in turn, "a" and then "a/b.md", so a link in the middle of the path
    // is caught too. A name that does not exist passes, since new notes need it.
    std::string_view walked =
        std::string_view(clean).substr(0, slash == std::string::npos ? clean.size() : slash);
    auto stat = folder.Lstat(walked);
    if (!stat) return std::nullopt;
    if (stat.value() && stat.value()->type == FileType::kSymlink) return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!HasMarkdownSuffix(clean)) {
    // The name actually used must not be a link either.
    clean += ".md";
    auto stat = folder.Lstat(clean);
    if (!stat || (stat.value() && stat.value()->type == FileType::kSymlink)) return std::nullopt;
  }
  return clean;
}

}  // namespace zq
