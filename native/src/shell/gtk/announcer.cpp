#include "shell/gtk/announcer.hpp"

#include <atk/atk.h>

#include <algorithm>

#include "shell/gtk/gobject.hpp"

namespace penrift::shell::gtk {
namespace {

// An announcement is a sentence or a few; a page's longer text is cut there.
constexpr std::size_t longest_announcement = 2000;

// As screen readers take live regions: a region's text is said when it changes, an alert also
// when it appears; a region that arrives with its text (a dialog's body, say) is read as part of
// what arrived, not announced. Each region that changed is posted once per batch of changes,
// as one text with its white space collapsed; one inside another changed region is said with it.
constexpr std::string_view watcher = R"((function (post) {
  "use strict";
  const LIVE = '[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"]';
  const isAlert = (el) => el.getAttribute("role") === "alert";
  const observer = new MutationObserver((records) => {
    const added = new Set();
    for (const record of records) {
      for (const node of record.addedNodes) if (node.nodeType === Node.ELEMENT_NODE) added.add(node);
    }
    const arrived = (el) => {
      for (let at = el; at; at = at.parentElement) if (added.has(at)) return true;
      return false;
    };
    const found = new Set();
    for (const record of records) {
      const at = record.target.nodeType === Node.ELEMENT_NODE ? record.target : record.target.parentElement;
      const region = at && at.closest(LIVE);
      if (region && !arrived(region)) found.add(region);
    }
    for (const node of added) {
      if (node.matches(LIVE) && isAlert(node)) found.add(node);
      for (const inner of node.querySelectorAll('[role="alert"]')) found.add(inner);
    }
    for (const region of found) {
      const outer = region.parentElement && region.parentElement.closest(LIVE);
      if (!region.isConnected || (outer && found.has(outer))) continue;
      const text = region.textContent.replace(/\s+/g, " ").trim();
      if (text) post(text);
    }
  });
  document.addEventListener("DOMContentLoaded", () => {
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}))";

}  // namespace

std::string live_region_script(std::string_view post_function) {
  return std::string(watcher) + "(" + std::string(post_function) + ");\n";
}

void announce(GtkWidget* view, std::string_view text) {
  if (text.empty()) return;
  std::size_t end = std::min(text.size(), longest_announcement);
  while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;  // not within a character
  const std::string cut(text.substr(0, end));
  // The accessibility bus takes valid UTF-8 only.
  GlibText said(g_utf8_make_valid(cut.data(), static_cast<gssize>(cut.size())));
  g_signal_emit_by_name(gtk_widget_get_accessible(view), "announcement", said.get());
}

}  // namespace penrift::shell::gtk
