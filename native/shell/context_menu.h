#pragma once

// What the app's own context menu holds for what was clicked. The web
// engine's menu (navigation, reload, media and search items) is never shown:
// the page is an editor, not a browser.

#include <vector>

namespace zq {

enum class MenuItem {
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kOpenLink,
  kCopyLinkAddress,
  kSeparator,
  kInspect,
};

struct MenuTarget {
  bool editable = false;   // the editor, or another text field
  bool selection = false;  // text is selected
  bool link = false;
};

// The items in order; empty means no menu at all. The inspector is offered
// only in development builds.
std::vector<MenuItem> ContextMenuItems(const MenuTarget& target, bool development);

}  // namespace zq
