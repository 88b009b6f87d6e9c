/*
 * Reads page files from a GResource by joining prefix and path with a slash, holding its own
 * reference to the resource for as long as the tree lives.
 */
#include "shell/resource_tree.h"

namespace zq {

ResourceTree::ResourceTree(GResource* resource, std::string prefix)
    : resource_(g_resource_ref(resource)), prefix_(std::move(prefix)) {}

ResourceTree::~ResourceTree() {
  g_resource_unref(resource_);
}

std::optional<std::string> ResourceTree::Read(std::string_view path) const {
  std::string full = prefix_ + "/" + std::string(path);
  g_autoptr(GBytes) bytes =
      g_resource_lookup_data(resource_, full.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The explicit size keeps NUL bytes in binary files such as images.
  return std::string(data, size);
}

}  // namespace zq
