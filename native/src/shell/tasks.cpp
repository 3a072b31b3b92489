/*
 * Starts each task's thread under a lock, keeping finished ones too.
 */
#include "shell/tasks.hpp"

namespace penrift::shell {

void TaskRunner::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  workers_.emplace_back(std::move(task));
}

}  // namespace penrift::shell
