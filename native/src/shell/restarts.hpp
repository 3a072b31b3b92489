#pragma once
// How often the web views are made again after they failed: a few times in a short while, then
// the program gives up and ends as a failed start does, rather than flicker on for ever.

#include <chrono>
#include <deque>

namespace penrift::shell {

inline constexpr int restarts_allowed = 3;
inline constexpr std::chrono::seconds restart_period{60};

class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether one more restart at `now` keeps within restarts_allowed in any restart_period;
  // counted when it does.
  bool take(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;  // the restarts of the last period, oldest first
};

}  // namespace penrift::shell
