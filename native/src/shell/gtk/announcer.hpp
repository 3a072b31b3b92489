#pragma once
// Spoken news for WebKitGTK's pages. This WebKitGTK raises no accessibility event when the text
// of a live region (a status line, an alert) changes, so a screen reader would hear none of a
// page's news. A script beside the page API watches the page's live regions and posts each new
// text; the backend announces it on the web view's accessible object (ATK's "announcement",
// `object:announcement` on the AT-SPI bus), which screen readers speak.

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace penrift::shell::gtk {

// The script to run at document start: it calls `post_function` (a script function that posts
// one text to the backend) with the whole new text of each live region that changed.
std::string live_region_script(std::string_view post_function);

// Announces `text` on `view`'s accessible object; an empty text says nothing.
void announce(GtkWidget* view, std::string_view text);

}  // namespace penrift::shell::gtk
