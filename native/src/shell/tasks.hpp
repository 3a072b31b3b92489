#pragma once
// The asynchronous task runner: each task on a worker thread of its own.

#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace penrift::shell {

class TaskRunner {
 public:
  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  // Asks the tasks to stop waiting, then waits for every task: one that is installing a
  // package finishes that package rather than being cut off half-way when the program ends.
  ~TaskRunner() { stop_.request_stop(); }

  // Once the runner is stopping, a task is dropped unstarted.
  void spawn(std::function<void()> task);

  // Asks the tasks to stop waiting and waits for them, as the runner's end does.
  void stop_and_wait();

  // Stopped when the runner goes, before it waits for its tasks.
  std::stop_token stopping() const { return stop_.get_token(); }

 private:
  std::stop_source stop_;
  std::mutex mutex_;
  std::vector<std::jthread> workers_;
};

}  // namespace penrift::shell
