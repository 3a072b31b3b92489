#pragma once
// Owning pointers for GLib objects and allocations.

#include <glib-object.h>

#include <memory>

namespace penrift::shell::gtk {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectRef = std::unique_ptr<T, ObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GlibText = std::unique_ptr<char, GFree>;

}  // namespace penrift::shell::gtk
