/*
 * Builds the menu in sections: link actions, then text actions, then the inspector; a target that
 * matches none of them gives an empty list.
 */
#include "shell/context_menu.h"

namespace zq {

std::vector<MenuItem> ContextMenuItems(const MenuTarget& target, bool development) {
  std::vector<MenuItem> items;
  auto section = [&items](std::initializer_list<MenuItem> add) {
    // Separators go only between sections, so the list never starts or ends with one.
    if (!items.empty()) items.push_back(MenuItem::kSeparator);
    items.insert(items.end(), add);
  };
  if (target.link) section({MenuItem::kOpenLink, MenuItem::kCopyLinkAddress});
  if (target.editable) {
    section({MenuItem::kCut, MenuItem::kCopy, MenuItem::kPaste, MenuItem::kSeparator,
             MenuItem::kSelectAll});
  } else if (target.selection) {
    section({MenuItem::kCopy});
  }
  if (development) section({MenuItem::kInspect});
  return items;
}

}  // namespace zq
