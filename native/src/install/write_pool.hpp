#pragma once
// The threads that write a package's files while its entries are still being planned. The
// planner hands over files in entry order; up to `workers` threads write them, each through
// an entry reader of its own over the one open package (one parsed directory for all), so
// memory grows neither with the package's size nor with the threads' number times its
// entries. The failure that counts is the one of the lowest entry index, whatever the
// threads' timing: once an entry failed, files after it are no longer started and those
// being written stop, while every file before it is still written to its end, where it may
// fail first. A thread takes the next files of one folder together (a batch), so that
// threads seldom create files in the same folder at once, which the system does one at a
// time.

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
  std::uint32_t folder = 0;  // the planner's number of the folder `path` lies in
};

class WritePool {
 public:
  // `package` is the planner's; every thread reads its entries through a reader of its own.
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
  using Batch = std::vector<FileTask>;
  class Writer;

  void run_thread();
  void run(Writer& writer, const FileTask& task);
  void run(Writer& writer, const Batch& batch);
  bool take(Batch& batch, std::unique_lock<std::mutex>& lock);
  void record(std::uint64_t index, std::string message);

  const archive::Archive& package_;
  const unsigned workers_;
  std::vector<std::thread> threads_;
  std::unique_ptr<Writer> own_writer_;  // the calling thread's

  // The mutex guards ready_, open_, open_bytes_, planned_ and failure_; failed_at_ is also
  // read without it. A file joins the open batch, which closes (joins ready_, where threads
  // take it) when a file of another folder comes or it is full; at the end of planning the
  // open batch is taken last.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> ready_;
  Batch open_;
  std::uint64_t open_bytes_ = 0;
  bool planned_ = false;
  Failure failure_;
  std::atomic<std::uint64_t> failed_at_ = UINT64_MAX;  // failure_.index
};

}  // namespace penrift::install
