#include "install/write_pool.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/platform.hpp"

namespace penrift::install {
namespace fs = std::filesystem;
namespace {

// Files waiting for a thread; when this many wait, the planner writes one itself.
constexpr std::size_t queue_limit = 256;

}  // namespace

// One thread's means of writing: a reader of the package and one buffer.
class WritePool::Writer {
 public:
  explicit Writer(const archive::Archive& package) : package_(package) {}

  // Writes the file; `stopped` tells it to give up early, a failure after it won.
  template <typename Stopped>
  std::expected<void, std::string> write(const FileTask& task, Stopped stopped) {
    auto out = platform::OutputFile::create(task.path);
    if (!out) return std::unexpected(out.error());
    // Entry data arrives in 8192-byte pieces; write it in larger ones.
    std::size_t filled = 0;
    const auto flush = [&] {
      auto written = out->write({buffer_.data(), filled});
      filled = 0;
      return written;
    };
    auto copied = package_.read(
        task.entry, [&](std::span<const char> chunk) -> std::expected<void, std::string> {
          if (filled + chunk.size() > buffer_.size()) {
            if (stopped()) return std::unexpected(std::string("stopped"));
            if (auto written = flush(); !written) return written;
          }
          std::memcpy(buffer_.data() + filled, chunk.data(), chunk.size());
          filled += chunk.size();
          return {};
        });
    if (!copied) return copied;
    if (auto written = flush(); !written) return written;
    return out->close();
  }

 private:
  const archive::Archive& package_;
  std::vector<char> buffer_ = std::vector<char>(256 * 1024);
};

WritePool::WritePool(const archive::Archive& package, unsigned workers)
    : package_(package),
      workers_(std::max(workers, 1u)),
      own_writer_(std::make_unique<Writer>(package)) {}

WritePool::~WritePool() {
  {
    std::lock_guard lock(mutex_);
    planned_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool WritePool::failed_before(std::uint64_t index) const {
  return failed_at_.load() < index;
}

void WritePool::record(std::uint64_t index, std::string message) {
  std::lock_guard lock(mutex_);
  if (index >= failure_.index) return;
  failure_ = {index, std::move(message)};
  failed_at_.store(index);
}

void WritePool::run(Writer& writer, const FileTask& task) {
  const std::uint64_t index = task.entry.index;
  auto written = writer.write(task, [&] { return failed_before(index); });
  if (!written) record(index, std::move(written.error()));
}

bool WritePool::take(FileTask& task, std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return !queue_.empty() || planned_; });
  if (queue_.empty()) return false;
  // Files come in entry order: once the first one waiting is after a failure, all are.
  if (queue_.front().entry.index > failure_.index) {
    queue_.clear();
    return false;
  }
  task = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void WritePool::run_thread() {
  // A thread that cannot have a reader of its own leaves the files to the others.
  auto reader = package_.another_reader();
  if (!reader) return;
  Writer writer(*reader);
  FileTask task;
  for (std::unique_lock lock(mutex_); take(task, lock);) {
    lock.unlock();
    run(writer, task);
    lock.lock();
  }
}

void WritePool::add(FileTask task) {
  if (workers_ == 1) {  // no threads: written on the spot, as it is planned
    run(*own_writer_, task);
    return;
  }
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(task));
  if (threads_.size() + 1 < workers_ && threads_.size() < queue_.size()) {
    try {
      threads_.emplace_back([this] { run_thread(); });
    } catch (const std::system_error&) {  // no thread to be had: fewer threads write
    }
  } else if (queue_.size() > queue_limit) {
    // The threads are behind (or have no reader): the planner writes the first waiting file.
    FileTask first = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run(*own_writer_, first);
    return;
  }
  lock.unlock();
  changed_.notify_one();
}

void WritePool::fail(std::uint64_t index, std::string message) {
  record(index, std::move(message));
}

std::expected<void, std::string> WritePool::finish() {
  {
    std::lock_guard lock(mutex_);
    planned_ = true;
  }
  changed_.notify_all();
  FileTask task;
  for (std::unique_lock lock(mutex_); take(task, lock);) {
    lock.unlock();
    run(*own_writer_, task);
    lock.lock();
  }
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard lock(mutex_);
  if (failure_.index == UINT64_MAX) return {};
  return std::unexpected(failure_.message);
}

}  // namespace penrift::install
