#pragma once
// The asynchronous task runner: each task on a worker thread of its own.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace penrift::shell {

class TaskRunner {
 public:
  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  // Waits for every task: one that is installing a package finishes that package rather than
  // being cut off half-way when the program ends.
  ~TaskRunner() = default;

  void spawn(std::function<void()> task);

 private:
  std::mutex mutex_;
  std::vector<std::jthread> workers_;
};

}  // namespace penrift::shell
