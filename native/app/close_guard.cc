#include "app/close_guard.h"

#include "app/service_binder.h"

namespace zq {

Status CloseGuard::Hold(bool held) {
  held_.store(held);
  return {};
}

Status CloseGuard::Quit() {
  // The page made its choice; a second press of the button must not ask again.
  held_.store(false);
  quit_();
  return {};
}

bool CloseGuard::InterceptClose() {
  if (!held_.load()) return false;
  ask_page_();
  return true;
}

BoundService BindCloseGuard(CloseGuard& guard) {
  return ServiceBinder("Closing", guard)
      .Method("Hold", &CloseGuard::Hold)
      .Method("Quit", &CloseGuard::Quit)
      .Take();
}

}  // namespace zq
