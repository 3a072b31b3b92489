/*
 * Ties the window backend, the page assets and the script bridge together, and keeps the list of
 * open windows that decides how long the event loop runs. run() creates the configured windows,
 * enters the loop and afterwards returns the recorded failure, if there is one. Page messages come
 * in through message() and go on to the bridge, which holds this object to call back. Window calls
 * look the label up in open_ first, so an unknown or closed one is ignored or answered with false.
 */
#include "shell/shell.hpp"

#include <algorithm>
#include <utility>

#include "platform/platform.hpp"
#include "shell/url.hpp"

namespace penrift::shell {

Shell::Shell(const ShellConfig& config, std::unique_ptr<ShellBackend> backend)
    : config_(config),
      backend_(std::move(backend)),
      private_origin_(page_origin),
      assets_(config.assets, private_origin_, std::string(config.content_security_policy)),
      bridge_(private_origin_, config.commands, *this) {
  // Attached before a window exists, because loading its page already calls serve() through these
  // events.
  backend_->attach(*this);
}

Shell::~Shell() = default;

std::expected<void, std::string> Shell::run() {
  for (const WindowDefinition& definition : config_.windows) {
    const WindowSpec spec{
        .definition = definition,
        .title = std::string(definition.title.value_or(config_.default_title)),
        .url = private_origin_ + "/" + std::string(definition.page),
        .bridge_script =
            [&definition](std::string_view post_function) {
              return bridge_script(post_function, definition);
            },
    };
    if (auto created = backend_->create_window(spec); !created)
      return std::unexpected(created.error());
    // Listed before the show() and focus() below, which refuse a label not in open_. The entry
    // points into config_.windows, so that list must stay put while windows are open.
    open_.push_back({&definition, false});
    if (definition.visible_at_start && show(definition.label) && definition.focus_on_show)
      focus(definition.label);
  }
  backend_->run();
  if (failure_) return std::unexpected(*failure_);
  return {};
}

std::expected<std::filesystem::path, std::string> Shell::resource_dir() const {
  return platform::executable_dir();
}

std::string Shell::version() const {
  return std::string(config_.version);
}

// Any thread: the script is made here and run in every open window on the main thread.
void Shell::emit(const std::string& event, const app::json& payload) {
  // The script is built before posting, so payload need not outlive the call; open_ is read when
  // the task runs, so a window closed meanwhile is skipped.
  backend_->post([this, script = event_script(event, payload)] {
    for (const OpenWindow& window : open_) backend_->run_script(window.definition->label, script);
  });
}

bool Shell::show(std::string_view label) {
  OpenWindow* window = find(label);
  if (window == nullptr) return false;
  backend_->show(label);
  window->shown = true;
  return true;
}

bool Shell::focus(std::string_view label) {
  if (find(label) == nullptr) return false;
  backend_->focus(label);
  return true;
}

bool Shell::close(std::string_view label) {
  if (find(label) == nullptr) return false;
  // The label may view text owned by the window being closed; the copy stays valid for forget().
  const std::string closing(label);
  backend_->close(closing);
  forget(closing);
  return true;
}

void Shell::message(std::string_view label, const MessageSource& source, std::string_view text) {
  if (find(label) != nullptr) bridge_.receive(label, source, text);
}

void Shell::window_closed(std::string_view label) {
  // After close() the entry is already gone, so a later report of the same window does nothing.
  if (find(label) != nullptr) forget(label);
}

Response Shell::serve(std::string_view url) const {
  return assets_.serve(url);
}

bool Shell::allows_navigation(std::string_view url) const {
  return url_origin(url) == private_origin_;
}

bool Shell::may_restart(std::string_view what) {
  if (restarts_.take(RestartBudget::Clock::now())) return true;
  failed(std::string(what) + " again after " + std::to_string(restarts_allowed) +
         " restarts within " + std::to_string(restart_period.count()) + " s");
  return false;
}

void Shell::failed(std::string_view reason) {
  // Only the first reason is kept; run() returns it once the loop has ended.
  if (!failure_) failure_ = std::string(reason);
  close_all();
}

// Windows may end the process as soon as this returns.
void Shell::session_ending() {
  tasks_.stop_and_wait();
  close_all();
}

void Shell::spawn(std::function<void()> task) {
  tasks_.spawn(std::move(task));
}

void Shell::post(std::function<void()> task) {
  backend_->post(std::move(task));
}

void Shell::run_script(std::string_view label, const std::string& script) {
  if (find(label) != nullptr) backend_->run_script(label, script);
}

void Shell::window_op(std::string_view label, WindowOp op) {
  if (find(label) != nullptr) backend_->window_op(label, op);
}

void Shell::set_maximize_button(std::string_view label, const PageRect& area) {
  if (find(label) != nullptr) backend_->set_maximize_button(label, area);
}

Shell::OpenWindow* Shell::find(std::string_view label) {
  const auto window = std::find_if(open_.begin(), open_.end(), [&](const OpenWindow& w) {
    return w.definition->label == label;
  });
  return window == open_.end() ? nullptr : &*window;
}

void Shell::close_all() {
  // Copied first, since each close() erases from open_ through forget().
  std::vector<std::string> labels;
  for (const OpenWindow& window : open_) labels.emplace_back(window.definition->label);
  for (const std::string& label : labels) close(label);
}

// The program never runs on without a window the user can see: when the last visible window
// goes while hidden ones remain (the user closed the splash before the hand-over), they are
// shown and take the focus; when no window is left, the event loop ends.
void Shell::forget(std::string_view label) {
  std::erase_if(open_, [&](const OpenWindow& w) { return w.definition->label == label; });
  if (open_.empty()) return backend_->quit();
  // Nothing resets shown, so a minimised window still counts as visible here.
  if (std::any_of(open_.begin(), open_.end(), [](const OpenWindow& w) { return w.shown; })) return;
  // Iterates over a copy, as the backend calls may change open_; show() looks the label up again
  // and returns false for a window gone by then.
  for (const OpenWindow& window : std::vector(open_)) {
    if (show(window.definition->label) && window.definition->focus_on_show)
      focus(window.definition->label);
  }
}

}  // namespace penrift::shell
