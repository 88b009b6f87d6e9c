#pragma once

#include <string>

#include "base/result.h"

namespace zq {

// The text a finished run returns: trailing carriage returns and line feeds
// removed; "no valid text returned" when nothing but white space is left, or
// the text is not valid UTF-8 or holds a NUL character.
Result<std::string> FinalText(std::string text);

}  // namespace zq
