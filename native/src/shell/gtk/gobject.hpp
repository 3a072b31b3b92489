#pragma once
// Owning pointers for GLib objects, allocations and other released types.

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

// Anything else with a release function of its own: Owned<GBytes, g_bytes_unref>.
template <auto release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* pointer) const {
    release(pointer);
  }
};
template <typename T, auto release>
using Owned = std::unique_ptr<T, ReleaseWith<release>>;

}  // namespace penrift::shell::gtk
