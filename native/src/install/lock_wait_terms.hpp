#pragma once
// How an install waits for the install lock while another process of the user holds it. The
// wait has a limit, so that an installer that hangs (stopped, in a debugger, in a suspended
// session) never stops the others for good, and it is told, so that the caller can say why
// nothing moves.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

namespace penrift::install {

// The longest one wait lasts.
inline constexpr std::chrono::milliseconds lock_wait_limit = std::chrono::seconds(60);

struct LockWait {
  std::chrono::milliseconds limit = lock_wait_limit;
  // The failure when the limit has passed with the lock still held. Once a wait of this
  // process has ended so, later installs do not wait again until the lock has been free
  // once: they fail with this text at once.
  std::string busy_text;
  // Told true when a wait for another process begins and false when it ends, however it
  // ends; on the waiting thread.
  std::function<void(bool waiting)> told;
  // A stop request ends a wait at once, as a failure: the program is closing.
  std::stop_token stop;
};

}  // namespace penrift::install
