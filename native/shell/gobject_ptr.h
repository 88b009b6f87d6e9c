#pragma once

// Ownership of one GObject reference by a member or a capture, released on
// destruction; locals use g_autoptr instead.

#include <glib-object.h>

#include <memory>

namespace zq {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace zq
