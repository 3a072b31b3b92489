#pragma once
// A page window's frame: its window styles and its answers to the messages that lay it out,
// hit-test it, bound it and rescale it. The page covers the whole window, less the system's
// resize frame beside and below a resizable one, from the window's first WM_NCCALCSIZE on.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <optional>

#include "shell/backend.hpp"

namespace penrift::shell::win32 {

struct WindowStyles {
  DWORD style;
  DWORD extended;
};

// A caption style without the caption: the system still gives the window its shadow, minimise
// and maximise animations, snapping and the window menu.
WindowStyles window_styles(const WindowDefinition& definition);

// The page's maximise control, as the system sees it. Windows 11 shows its snap layouts
// where the window's hit test answers HTMAXBUTTON; the web view's own window lies over the
// page, so a cover, a child window over the control that is transparent to hit testing,
// lets the pointer there reach the window's hit test. The press and release on it are the
// frame's (the system would draw a caption button of its own): a release where the press was
// toggles maximised. The pointer entering and leaving it is told to `hover`, for the page to
// show.
struct MaximizeButton {
  std::optional<PageRect> area;  // as the page last reported it; none yet, no control
  HWND cover = nullptr;
  bool pressed = false;
  bool hovered = false;
  std::function<void(bool hovered)> hover;
};

// Called by the window procedure before anything else: the answer to `message` when the
// frame answers it (WM_NCCALCSIZE, WM_NCHITTEST, WM_GETMINMAXINFO, WM_DPICHANGED, and the
// pointer over `button`, when the window has one). Maximised, the window's page is its
// monitor's work area, less the last pixel of an edge whose task bar hides itself.
std::optional<LRESULT> frame_message(HWND window, const WindowDefinition& definition,
                                     MaximizeButton* button, UINT message, WPARAM wparam,
                                     LPARAM lparam);

// The window's icons from the executable's resources at the sizes of `dpi`; the ones set
// before are destroyed. Called once the window exists and again when its DPI changes.
void load_icons(HWND window, UINT dpi);
// Takes the icons off the window and destroys them, before it goes.
void release_icons(HWND window);

// The web view covers the whole page, so the pointer over the top edge of a resizable window
// would never reach the window's own hit test. A grip, an invisible child window over the band
// at the top that answers with the window's hit test and hands a press to the window, gives
// the edge back. It is made with the window and placed by place_top_grip above the web view
// (after the web view is made and at each WM_SIZE), shown only while the window is not
// maximised.
HWND make_top_grip(HWND window);
void place_top_grip(HWND window, HWND grip);

// The button's cover: made with the window, placed over the control whenever the control or
// the window's size changes (before the grip, which stays above it), hidden while there is no
// control or the window is minimised.
HWND make_button_cover(HWND window);
void place_button_cover(HWND window, const MaximizeButton& button);

}  // namespace penrift::shell::win32
