#include "install/write_pool.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/platform.hpp"

namespace penrift::install {
namespace fs = std::filesystem;
namespace {

// Files waiting for a thread; when this many wait, the planner writes one itself.
constexpr std::size_t queue_limit = 1024;
// What a thread takes at once: the next files of one folder, up to so many and so much data.
constexpr std::size_t batch_files = 128;
constexpr std::uint64_t batch_bytes = 4 << 20;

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
  if (failed_before(index)) return;
  auto written = writer.write(task, [&] { return failed_before(index); });
  if (!written) record(index, std::move(written.error()));
}

void WritePool::run(Writer& writer, const std::vector<FileTask>& batch) {
  for (const FileTask& task : batch) run(writer, task);
}

// How many of the waiting files make the next batch: the first ones of one folder up to
// batch_files files and batch_bytes of data. 0 while that batch may still grow, as the
// planner adds more.
std::size_t WritePool::next_batch() const {
  if (queue_.empty()) return 0;
  const fs::path folder = queue_.front().path.parent_path();
  std::uint64_t bytes = 0;
  for (std::size_t n = 0; n < queue_.size(); ++n) {
    if (n == batch_files || bytes >= batch_bytes || queue_[n].path.parent_path() != folder)
      return n;
    bytes += queue_[n].entry.size;
  }
  return planned_ || bytes >= batch_bytes || queue_.size() == batch_files ? queue_.size() : 0;
}

bool WritePool::take(std::vector<FileTask>& batch, std::unique_lock<std::mutex>& lock) {
  batch.clear();
  std::size_t count = 0;
  changed_.wait(lock, [&] { return (count = next_batch()) > 0 || (planned_ && queue_.empty()); });
  if (count == 0) return false;
  // Files come in entry order: once the first one waiting is after a failure, all are.
  if (queue_.front().entry.index > failure_.index) {
    queue_.clear();
    return false;
  }
  for (; count > 0; --count) {
    batch.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return true;
}

void WritePool::run_thread() {
  // A thread that cannot have a reader of its own leaves the files to the others.
  auto reader = package_.another_reader();
  if (!reader) return;
  Writer writer(*reader);
  std::vector<FileTask> batch;
  for (std::unique_lock lock(mutex_); take(batch, lock);) {
    lock.unlock();
    run(writer, batch);
    lock.lock();
  }
}

void WritePool::add(FileTask task) {
  if (workers_ == 1) {  // no threads: written on the spot, as it is planned
    run(*own_writer_, task);
    return;
  }
  std::unique_lock lock(mutex_);
  // A file of another folder closes the batch before it, and a full batch closes itself: a
  // thread may take it now.
  bool closes = !queue_.empty() && queue_.back().path.parent_path() != task.path.parent_path();
  if (closes) open_files_ = open_bytes_ = 0;
  open_bytes_ += task.entry.size;
  if (++open_files_ >= batch_files || open_bytes_ >= batch_bytes) {
    closes = true;
    open_files_ = open_bytes_ = 0;
  }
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
  if (closes) changed_.notify_one();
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
  std::vector<FileTask> batch;
  for (std::unique_lock lock(mutex_); take(batch, lock);) {
    lock.unlock();
    run(*own_writer_, batch);
    lock.lock();
  }
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard lock(mutex_);
  if (failure_.index == UINT64_MAX) return {};
  return std::unexpected(failure_.message);
}

}  // namespace penrift::install
