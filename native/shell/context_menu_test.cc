/*
 * Compares the whole item list, order and separators included, for each row of one table, so a
 * stray separator fails as surely as a missing item.
 */
#include "shell/context_menu.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

using enum MenuItem;

struct Case {
  const char* name;
  MenuTarget target;
  bool development;
  std::vector<MenuItem> items;
};

TEST(ContextMenuTest, OffersTheEditingAndLinkActionsAndTheInspectorOnlyInDevelopment) {
  // Editable text gives the same list with or without a selection: the editable branch wins, so
  // Copy is not offered twice.
  const Case cases[] = {
      {"editor", {.editable = true}, false, {kCut, kCopy, kPaste, kSeparator, kSelectAll}},
      {"editor, selection",
       {.editable = true, .selection = true},
       false,
       {kCut, kCopy, kPaste, kSeparator, kSelectAll}},
      {"link in the editor",
       {.editable = true, .link = true},
       false,
       {kOpenLink, kCopyLinkAddress, kSeparator, kCut, kCopy, kPaste, kSeparator, kSelectAll}},
      {"link outside the editor", {.link = true}, false, {kOpenLink, kCopyLinkAddress}},
      {"selected text outside the editor", {.selection = true}, false, {kCopy}},
      {"nothing in particular", {}, false, {}},
      {"nothing in particular, development", {}, true, {kInspect}},
      {"editor, development",
       {.editable = true},
       true,
       {kCut, kCopy, kPaste, kSeparator, kSelectAll, kSeparator, kInspect}},
  };
  for (const auto& c : cases) {
    // A mismatch does not stop the loop; the name tells which row failed, as all rows share this
    // line.
    EXPECT_EQ(ContextMenuItems(c.target, c.development), c.items) << c.name;
  }
}

}  // namespace
}  // namespace zq
