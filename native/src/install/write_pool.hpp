#pragma once
// The threads that write a package's files while its entries are still being planned. The
// planner hands over files in entry order; up to `workers` threads write them, each through
// a reader of its own and one bounded buffer, so memory does not grow with the package. The
// failure that counts is the one of the lowest entry index, whatever the threads' timing:
// once an entry failed, files after it are no longer started and those being written stop,
// while every file before it is still written to its end, where it may fail first. A thread
// takes the next files of one folder together, so that threads seldom create files in the
// same folder at once, which the system does one at a time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.hpp"

namespace penrift::install {

struct FileTask {
  archive::EntryInfo entry;  // its names are not needed any more and left empty
  std::filesystem::path path;
};

class WritePool {
 public:
  // `package` is the planner's reader; the calling thread writes through it.
  WritePool(const archive::Archive& package, unsigned workers);
  ~WritePool();  // waits for the threads
  WritePool(const WritePool&) = delete;
  WritePool& operator=(const WritePool&) = delete;

  // Whether an entry before `index` has failed: planning further is of no use.
  bool failed_before(std::uint64_t index) const;
  // A file to write, entry indexes rising from call to call.
  void add(FileTask task);
  // Entry `index` failed while it was planned; nothing after it is added.
  void fail(std::uint64_t index, std::string message);
  // Planning is over: the calling thread writes what is left along with the others, then
  // answers the failure of the lowest entry index, if any.
  std::expected<void, std::string> finish();

 private:
  struct Failure {
    std::uint64_t index = UINT64_MAX;
    std::string message;
  };
  class Writer;

  void run_thread();
  void run(Writer& writer, const FileTask& task);
  void run(Writer& writer, const std::vector<FileTask>& batch);
  std::size_t next_batch() const;
  bool take(std::vector<FileTask>& batch, std::unique_lock<std::mutex>& lock);
  void record(std::uint64_t index, std::string message);

  const archive::Archive& package_;
  const unsigned workers_;
  std::vector<std::thread> threads_;
  std::unique_ptr<Writer> own_writer_;  // the calling thread's

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<FileTask> queue_;
  // The last files waiting, of one folder, not yet as many as a batch holds.
  std::size_t open_files_ = 0;
  std::uint64_t open_bytes_ = 0;
  bool planned_ = false;
  Failure failure_;
  std::atomic<std::uint64_t> failed_at_ = UINT64_MAX;  // failure_.index, read without the lock
};

}  // namespace penrift::install
