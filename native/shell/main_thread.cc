#include "shell/main_thread.h"

#include <glib.h>

namespace zq {

void PostToMain(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool OnMainThread() {
  return g_main_context_is_owner(g_main_context_default());
}

}  // namespace zq
