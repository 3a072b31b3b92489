/*
 * Stands in for the windowed application: the windows are only a set of labels, and events and
 * window operations go to an optional observer. run_to_end passes one call through dispatch and
 * turns its reply into a return value, whether the command ran inline or on a worker.
 */
#include "app/headless.hpp"

#include <thread>

#include "app/identity.hpp"
#include "app/places.hpp"
#include "app/windows.hpp"
#include "platform/platform.hpp"

namespace penrift::app {

HeadlessApp::HeadlessApp(std::optional<std::filesystem::path> resource_dir, Observer observer)
    : resource_dir_(std::move(resource_dir)), observer_(std::move(observer)) {
  for (const WindowDefinition& window : program_windows()) windows_.emplace(window.label);
}

const catalogue::UserPlaces& HeadlessApp::places() const {
  return user_places();
}

std::expected<std::filesystem::path, std::string> HeadlessApp::resource_dir() const {
  if (resource_dir_) return *resource_dir_;
  return platform::executable_dir();
}

std::string HeadlessApp::version() const {
  return std::string(identity::version);
}

void HeadlessApp::emit(const std::string& event, const json& payload) {
  if (observer_.event) observer_.event(event, payload);
}

bool HeadlessApp::show(std::string_view label) {
  return window_op("show", label);
}

bool HeadlessApp::focus(std::string_view label) {
  return window_op("focus", label);
}

bool HeadlessApp::close(std::string_view label) {
  // window_op has released the mutex by the time it is locked here; std::mutex cannot be taken
  // twice by one thread. A second close of the same label returns false.
  const bool existed = window_op("close", label);
  std::lock_guard lock(windows_mutex_);
  windows_.erase(std::string(label));
  return existed;
}

bool HeadlessApp::window_op(std::string_view op, std::string_view label) {
  // Told before the lock is taken, so the observer may call back into this app, and told even when
  // the window is gone.
  if (observer_.window) observer_.window(op, label);
  std::lock_guard lock(windows_mutex_);
  return windows_.contains(label);
}

CommandResult run_to_end(CommandTable table, std::string_view name, const json& args,
                         AppHandle& app) {
  std::optional<std::thread> worker;
  CommandResult outcome;
  dispatch(
      table, name, args, app, [&](std::function<void()> task) { worker.emplace(std::move(task)); },
      [&](CommandResult result) { outcome = std::move(result); });
  // The worker writes the local outcome, so it must be joined before the return.
  if (worker) worker->join();
  return outcome;
}

}  // namespace penrift::app
