#pragma once
// The program's wait for another installer that holds the install lock: its limit, its text
// when it runs out, and how it is shown, as the event install:waiting to every window and as
// one line on the command line.

#include <functional>
#include <string>
#include <string_view>

#include "app/command.hpp"
#include "install/lock_wait_terms.hpp"

namespace penrift::app {

// Payload {"waiting": true} when an install begins to wait for another installer, and
// {"waiting": false} when that wait ends, however it ends.
inline constexpr std::string_view waiting_event = "install:waiting";

// Shortens the wait (a number of milliseconds), for tests; it can never lengthen it.
inline constexpr std::string_view wait_limit_variable = "PENRIFT_LOCK_WAIT_MS";

// The failure of an install that waited the whole limit.
std::string busy_text();
// What the command line says, once, when it begins to wait.
std::string waiting_text();

// The wait of a command run through `app`: told through its events, stopped with it.
install::LockWait lock_wait(AppHandle& app);

// An observer of events that calls `first` on the first waiting event it sees, and only then.
std::function<void(const std::string& event, const json& payload)> on_first_wait(
    std::function<void()> first);

}  // namespace penrift::app
