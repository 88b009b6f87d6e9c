/*
 * Answers character class and lower-case queries from ranges parsed out of the built-in table on
 * the first query. Loaded sorts the lines by kind into three vectors, and Find searches one of
 * them for each public function.
 */
#include "mirror/unicode_chars.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zq {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

struct LowerRun {
  char32_t first;
  char32_t last;
  uint32_t step;
  int32_t delta;
};

struct Tables {
  std::vector<Range> word;
  std::vector<Range> space;
  std::vector<LowerRun> lower;
};

// Parses the table once; its lines are sorted by their first code point.
const Tables& Loaded() {
  static const Tables kTables = [] {
    Tables t;
    std::string_view text = UnicodeTableText();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string line(text.substr(start, end - start));
      start = end + 1;
      if (line.size() < 2 || line[0] == '#') continue;
      // Skips the kind letter and its separator; each strtoul then moves p past the number it
      // read.
      char* p = line.data() + 2;
      auto first = char32_t(std::strtoul(p, &p, 16));
      auto last = char32_t(std::strtoul(p, &p, 16));
      if (line[0] == 'w') t.word.push_back({first, last});
      if (line[0] == 's') t.space.push_back({first, last});
      if (line[0] == 'l') {
        auto step = uint32_t(std::strtoul(p, &p, 10));
        auto delta = int32_t(std::strtol(p, &p, 10));
        // A zero step becomes 1, since SimpleLower divides by it.
        t.lower.push_back({first, last, step == 0 ? 1 : step, delta});
      }
    }
    return t;
  }();
  return kTables;
}

template <class T>
const T* Find(const std::vector<T>& ranges, char32_t c) {
  // Finds the first range starting after c, so only the one before can hold it. With 10–20 and
  // 30–40, 25 steps back to 10–20 and fails. Ranges must be sorted and disjoint.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const T& r) { return v < r.first; });
  if (it == ranges.begin()) return nullptr;
  --it;
  return c <= it->last ? &*it : nullptr;
}

}  // namespace

bool IsWordChar(char32_t c) {
  return Find(Loaded().word, c) != nullptr;
}

bool IsWhiteSpace(char32_t c) {
  return Find(Loaded().space, c) != nullptr;
}

char32_t SimpleLower(char32_t c) {
  const LowerRun* run = Find(Loaded().lower, c);
  // With step 2, a run from 0x100 maps 0x100 and 0x102 but leaves 0x101 alone.
  if (run == nullptr || (c - run->first) % run->step != 0) return c;
  return char32_t(int64_t(c) + run->delta);
}

}  // namespace zq
