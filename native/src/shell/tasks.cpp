#include "shell/tasks.hpp"

namespace penrift::shell {

void TaskRunner::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!stop_.stop_requested()) workers_.emplace_back(std::move(task));
}

void TaskRunner::stop_and_wait() {
  std::vector<std::jthread> running;
  {
    std::lock_guard lock(mutex_);
    stop_.request_stop();
    running.swap(workers_);
  }
  // Joined here, outside the lock.
}

}  // namespace penrift::shell
