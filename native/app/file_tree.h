#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zq {

// A read-only tree of page files: the page's origin is answered from it.
// Implementations are immutable once built and may be read from any thread.
class FileTree {
 public:
  virtual ~FileTree() = default;
  // The bytes of the file at a relative path such as "index.html" or
  // "assets/app.js" (no leading slash); nullopt when there is none.
  virtual std::optional<std::string> Read(std::string_view path) const = 0;
};

}  // namespace zq
