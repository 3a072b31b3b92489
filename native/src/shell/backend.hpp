#pragma once
// The line between the portable shell and a platform's windows and web view. A backend only
// moves things: it makes windows from their definitions, serves what the core answers, hands
// page messages to the core and runs the core's scripts in a page. Every decision (what is
// served, which messages count, what a command answers, when the program ends) is the core's.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app/windows.hpp"
#include "shell/assets.hpp"

namespace penrift::shell {

// The shell makes its windows from the definitions it is given.
using app::Size;
using app::WindowDefinition;

// Window operations a page may ask for its own window, besides closing it (which the core
// does through ShellBackend::close).
enum class WindowOp { minimize, maximize, unmaximize, toggle_maximize, start_dragging };

// Where the page draws its maximise control, in the page's CSS pixels from the top left of
// the window's page area. Windows shows its snap layouts there.
struct PageRect {
  double x;
  double y;
  double width;
  double height;
};

// Scheme and host the pages are served from: a private, secure origin that no network
// address can have.
inline constexpr std::string_view page_origin = "penrift://app";

// Where a page message came from, as far as the web view can tell.
struct MessageSource {
  std::string url;  // address of the document that posted the message
  bool top_frame;   // posted by the window's top-level document, not by a frame inside it
};

// What a backend reports to the core. Called on the main thread only.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  // A text message posted by the bridge in the page of window `label`.
  virtual void message(std::string_view label, const MessageSource& source,
                       std::string_view text) = 0;
  // The window is gone: closed by the user or the system, or after ShellBackend::close.
  virtual void window_closed(std::string_view label) = 0;
  // The answer to a request for `url` on the private origin.
  virtual Response serve(std::string_view url) const = 0;
  // Whether a frame of a page may navigate to `url`. Everything else is refused.
  virtual bool allows_navigation(std::string_view url) const = 0;
  // A web view failed as `what` says (its renderer ended or hangs, the browser process
  // ended). Answers whether the backend makes it again; when not, the program is ending.
  virtual bool may_restart(std::string_view what) = 0;
  // The web views cannot go on (making them again failed, as `reason` says): the program
  // ends as a failed start.
  virtual void failed(std::string_view reason) = 0;
  // The session is ending (log off, shut down). Returns once the program may be stopped: no
  // new task starts, and the one under way has finished or stopped at a safe point.
  virtual void session_ending() = 0;
};

// What the core needs to make one window.
struct WindowSpec {
  const WindowDefinition& definition;
  std::string title;
  std::string url;  // the page's address on the private origin
  // The page API, to be run at document start in the top frame of documents on the private
  // origin only; the backend supplies its message channel through bridge_script().
  std::function<std::string(std::string_view post_function)> bridge_script;
};

class ShellBackend {
 public:
  virtual ~ShellBackend() = default;

  // Called once, before anything else.
  virtual void attach(BackendEvents& events) = 0;

  // Creates the window hidden, with no native frame when the definition says so, and starts
  // loading its page. The new window refuses new-window requests, shows no context menu, has
  // no inspector and no zoom shortcuts, and asks allows_navigation() for every navigation.
  virtual std::expected<void, std::string> create_window(const WindowSpec& spec) = 0;

  // Only for windows that were created and not yet closed.
  virtual void show(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;  // bring to the foreground with input focus
  // Hides the window at once and destroys it when that is safe (a window may be closed from
  // within one of its own messages); reports window_closed() once it is gone.
  virtual void close(std::string_view label) = 0;
  // start_dragging moves the window with the pointer while the primary button that was last
  // pressed in the page is still held; without such a press it does nothing.
  virtual void window_op(std::string_view label, WindowOp op) = 0;
  // The page's maximise control is now at `area`, for a backend whose system wants to know
  // (snap layouts); the others leave it.
  virtual void set_maximize_button(std::string_view label, const PageRect& area) = 0;
  virtual void run_script(std::string_view label, const std::string& script) = 0;

  // Runs `task` on the main thread, later. The only member that may be called from any thread.
  virtual void post(std::function<void()> task) = 0;

  // Runs the event loop on the calling (main) thread until quit().
  virtual void run() = 0;
  virtual void quit() = 0;
};

}  // namespace penrift::shell
