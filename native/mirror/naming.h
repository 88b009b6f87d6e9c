#pragma once

// How notes become file names, and which relative paths may name a note
// file. The rules are shared with the page's folder store, so they are fixed
// to the byte: simple lower-casing and Unicode classes from one table.

#include <optional>
#include <string>
#include <string_view>

namespace zq {

class Folder;

/// Titles are cut to this many bytes of UTF-8.
inline constexpr size_t kMaxTitleBytes = 120;

/// The title of a note's text: its first line with text, without a heading's
/// "# " marks, cut to 120 bytes of valid UTF-8; "Untitled" when none.
std::string ExtractTitle(std::string_view content);

/// The file name for a new note: the title's words (letters, numbers, marks
/// and "_"), lower-cased and joined by "-", with ".md"; "untitled.md" when
/// the title has no word.
std::string MarkdownFilename(std::string_view content);

/// Lexical cleaning: collapses "/", drops "." elements, resolves ".."
/// against the element before it, drops a trailing "/"; "" becomes ".".
std::string CleanPath(std::string_view path);

/// True when s ends in ".md" in any letter case.
bool HasMarkdownSuffix(std::string_view s);

/// The clean relative path under which rel may name a note file in folder,
/// with ".md" appended when missing; nothing when rel leaves the folder,
/// passes through or ends in a symbolic link, or has an element that is
/// hidden (begins with ".") or "node_modules".
std::optional<std::string> SafeNotePath(Folder& folder, std::string_view rel);

/// Decodes the UTF-8 sequence at s[i], advancing i past it. Answers
/// kInvalidUtf8 (and advances one byte) for a byte that begins no valid
/// sequence: overlong forms, surrogates and values past U+10FFFF included.
inline constexpr char32_t kInvalidUtf8 = 0xFFFFFFFF;
char32_t DecodeUtf8(std::string_view s, size_t& i);

/// True when s is valid UTF-8 throughout.
bool IsValidUtf8(std::string_view s);

}  // namespace zq
