/*
 * Keeps a sliding window of granted restarts; a refused one is not recorded, so it delays nothing.
 */
#include "shell/restarts.hpp"

namespace penrift::shell {

bool RestartBudget::take(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= restart_period) recent_.pop_front();
  if (recent_.size() >= static_cast<std::size_t>(restarts_allowed)) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace penrift::shell
