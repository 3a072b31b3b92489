/*
 * Builds the wait handed to an install from an environment setting, the program's name and the
 * app's event and stop channels. on_first_wait is the listening side, reducing those events to a
 * single call.
 */
#include "app/lock_wait.hpp"

#include <algorithm>
#include <charconv>
#include <memory>

#include "app/identity.hpp"
#include "platform/platform.hpp"

namespace penrift::app {
namespace {

std::chrono::milliseconds limit() {
  const auto text = platform::env(wait_limit_variable);
  if (!text) return install::lock_wait_limit;
  std::chrono::milliseconds::rep value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be a number: "250" gives 250 ms, while "250ms", "-5" and an empty value
  // fall back to the full limit.
  if (error != std::errc() || end != text->data() + text->size() || value < 0)
    return install::lock_wait_limit;
  return std::min(std::chrono::milliseconds(value), install::lock_wait_limit);
}

}  // namespace

std::string busy_text() {
  return "another " + std::string(identity::product_name) +
         " is busy installing; try again when it has finished";
}

std::string waiting_text() {
  return "waiting for another " + std::string(identity::product_name) + " to finish";
}

install::LockWait lock_wait(AppHandle& app) {
  return {
      .limit = limit(),
      .busy_text = busy_text(),
      .told =
          [&app](bool waiting) {
            // The callback refers to app, so the returned wait must not outlive it.
            app.emit(std::string(waiting_event), {{"waiting", waiting}});
          },
      .stop = app.closing(),
  };
}

std::function<void(const std::string&, const json&)> on_first_wait(std::function<void()> first) {
  // The flag is shared because std::function may be copied, and all copies must count as one
  // observer.
  return [first = std::move(first), told = std::make_shared<bool>(false)](const std::string& event,
                                                                          const json& payload) {
    if (event != waiting_event || !payload.value("waiting", false) || *told) return;
    *told = true;
    first();
  };
}

}  // namespace penrift::app
