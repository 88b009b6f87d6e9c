/*
 * Turns a run's raw output into its result: line ends come off the back first, then the remainder
 * is accepted whole or refused.
 */
#include "agents/final_text.h"

#include "agents/utf8.h"

namespace zq {
namespace {

// Also true for an empty text.
bool IsBlank(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return true;
}

}  // namespace

Result<std::string> FinalText(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (IsBlank(text) || !IsValidUtf8(text) || text.find('\0') != std::string::npos) {
    return Error{"no valid text returned"};
  }
  return text;
}

}  // namespace zq
