#pragma once
// The native end of the page API: reads page messages, runs commands through the dispatcher,
// answers with scripts, and refuses whatever the page API does not offer.
//
// Page to native, one JSON text per message:
//   {"id": 7, "kind": "invoke", "cmd": "install_tool", "args": {...}}
//   {"id": 8, "kind": "window", "op": "minimize"}
//   {"id": 9, "kind": "window", "op": "maximize_button",
//    "rect": {"x": 914, "y": 0, "width": 46, "height": 38}}
// Native to page, as scripts run in the page:
//   shell.__reply(7, true, <value>)   shell.__reply(7, false, "<message>")
//   shell.__emit("<event>", <payload>)

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/command.hpp"
#include "shell/backend.hpp"

namespace penrift::shell {

// `value` as a script literal that reads back as exactly the same value: invalid UTF-8 becomes
// U+FFFD, everything outside ASCII and the characters < > & are escaped, so the text can close
// no string, no script element and no line.
std::string script_literal(const app::json& value);

std::string reply_script(std::uint64_t id, const app::CommandResult& result);
std::string event_script(std::string_view event, const app::json& payload);

// bridge.js, called with the backend's message channel and the window's settings.
std::string bridge_script(std::string_view post_function, const WindowDefinition& window);

// What a page may ask of its own window, by the names in messages: close, which the bridge
// does through the application handle, and the window operations minimize, maximize,
// unmaximize, toggle_maximize and start_dragging; and maximize_button, with which the page
// tells where its maximise control is. Nothing else (no show, hide, focus or new window) has
// a name.
inline constexpr std::string_view close_op = "close";
inline constexpr std::string_view maximize_button_op = "maximize_button";
std::optional<WindowOp> window_op(std::string_view name);

// The rectangle of a maximize_button message: an object of exactly x, y, width and height,
// numbers none of them negative, the size not empty and nothing beyond any screen.
std::optional<PageRect> page_rect(const app::json& value);

// What the bridge acts on; the shell core provides it.
class BridgeHooks {
 public:
  virtual ~BridgeHooks() = default;
  virtual app::AppHandle& app() = 0;
  virtual void spawn(std::function<void()> task) = 0;  // on the task runner
  virtual void post(std::function<void()> task) = 0;   // on the main thread; any thread
  virtual void run_script(std::string_view label, const std::string& script) = 0;
  virtual void window_op(std::string_view label, WindowOp op) = 0;
  virtual void set_maximize_button(std::string_view label, const PageRect& area) = 0;
};

class BridgeHost {
 public:
  BridgeHost(std::string private_origin, app::CommandTable commands, BridgeHooks& hooks);

  // One message from the page of window `label`; main thread. A message that does not come
  // from the top frame of a document on the private origin, is not a JSON object or has no
  // usable id is dropped unanswered. A message with an unknown kind or window operation is
  // refused with a rejection. Every answer reaches the page on the main thread, also when a
  // task-runner command produces it on its worker.
  void receive(std::string_view label, const MessageSource& source, std::string_view text);

  bool trusted(const MessageSource& source) const;

 private:
  void invoke(const std::string& label, std::uint64_t id, const app::json& message);
  void window(const std::string& label, std::uint64_t id, const app::json& message);
  app::Reply reply_to(const std::string& label, std::uint64_t id);

  std::string private_origin_;
  app::CommandTable commands_;
  BridgeHooks& hooks_;
};

}  // namespace penrift::shell
