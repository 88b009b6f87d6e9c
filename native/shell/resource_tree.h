#pragma once

#include <gio/gio.h>

#include <string>

#include "app/file_tree.h"

namespace zq {

// Page files compiled into the executable as a GResource, under a prefix
// such as "/zelvaquip/page".
class ResourceTree : public FileTree {
 public:
  ResourceTree(GResource* resource, std::string prefix);
  ~ResourceTree() override;

  std::optional<std::string> Read(std::string_view path) const override;

 private:
  GResource* resource_;
  std::string prefix_;
};

}  // namespace zq
