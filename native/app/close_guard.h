#pragma once

// The window's close button while the page holds text it failed to save.

#include <atomic>
#include <functional>

#include "app/dispatcher.h"
#include "base/result.h"

namespace zq {

// Closing the window normally quits. After a failed save the page holds the
// close: the close button then asks the page (which offers to keep the window
// open, copy the text or quit anyway) instead of losing the text silently.
// Knows nothing of the window toolkit: the shell calls InterceptClose from its
// close handler and hands in how to ask the page and how to quit.
//
// Thread-safety: Hold and Quit run on bridge workers, InterceptClose on the
// shell's main thread; the one flag is atomic.
class CloseGuard {
 public:
  CloseGuard(std::function<void()> ask_page, std::function<void()> quit)
      : ask_page_(std::move(ask_page)), quit_(std::move(quit)) {}

  // "Closing.Hold": the page holds (true) or releases (false) the close.
  Status Hold(bool held);
  // "Closing.Quit": the user chose to quit anyway.
  Status Quit();

  // The close button was pressed: true when the page was asked and the
  // window must stay, false when the shell should quit as usual.
  bool InterceptClose();

 private:
  std::function<void()> ask_page_;
  std::function<void()> quit_;
  std::atomic<bool> held_{false};
};

// Exports Hold and Quit as the "Closing" service.
BoundService BindCloseGuard(CloseGuard& guard);

}  // namespace zq
