#pragma once

// Character classes and the simple lower-case mapping used for mirror file
// names and titles, read from unicode_table.txt (built into the program).
// One-to-one mapping only, independent of any locale: the same title gives
// the same file name on every machine.

#include <string_view>

namespace zq {

/// Letters, numbers and marks (general categories L, N and M).
bool IsWordChar(char32_t c);
/// Unicode White_Space.
bool IsWhiteSpace(char32_t c);
/// The simple lower-case mapping; c itself when it has none.
char32_t SimpleLower(char32_t c);

/// The table's text as built into the program.
std::string_view UnicodeTableText();

}  // namespace zq
