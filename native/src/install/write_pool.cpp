#include "install/write_pool.hpp"

#include <algorithm>
#include <system_error>

#include "platform/platform.hpp"

namespace penrift::install {
namespace fs = std::filesystem;
namespace {

// What a thread takes at once: the next files of one folder, up to so many and so much data.
constexpr std::size_t batch_files = 128;
constexpr std::uint64_t batch_bytes = 4 << 20;
// Batches waiting for a thread, per thread; beyond it the planner writes one itself.
constexpr std::size_t ready_per_thread = 4;

}  // namespace

// One thread's means of writing: a reader of the package's entries.
class WritePool::Writer {
 public:
  explicit Writer(const archive::Archive& package) : reader_(package) {}

  // Writes the file; `stopped` tells it to give up early, a failure before it won.
  template <typename Stopped>
  std::expected<void, std::string> write(const FileTask& task, Stopped stopped) {
    auto out = platform::OutputFile::create(task.path);
    if (!out) return std::unexpected(out.error());
    auto copied = reader_.read(
        task.entry, [&](std::span<const char> chunk) -> std::expected<void, std::string> {
          if (stopped()) return std::unexpected(std::string("stopped"));
          return out->write(chunk);
        });
    if (!copied) return copied;
    return out->close();
  }

 private:
  archive::EntryReader reader_;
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

void WritePool::run(Writer& writer, const Batch& batch) {
  for (const FileTask& task : batch) run(writer, task);
}

// The next batch: a closed one, else once planning is over the open one. False when there is
// nothing more to write.
bool WritePool::take(Batch& batch, std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return !ready_.empty() || planned_; });
  if (!ready_.empty()) {
    batch = std::move(ready_.front());
    ready_.pop_front();
  } else if (!open_.empty()) {
    batch = std::move(open_);
    open_.clear();
  } else {
    return false;
  }
  // Files come in entry order: once a batch starts after a failure, all later ones do.
  if (batch.front().entry.index > failure_.index) {
    ready_.clear();
    open_.clear();
    return false;
  }
  return true;
}

void WritePool::run_thread() {
  Writer writer(package_);
  Batch batch;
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
  const auto close_open = [&] {
    ready_.push_back(std::move(open_));
    open_.clear();
    open_bytes_ = 0;
  };
  const std::size_t closed_before = ready_.size();
  if (!open_.empty() && open_.back().folder != task.folder) close_open();
  open_bytes_ += task.entry.size;
  open_.push_back(std::move(task));
  if (open_.size() >= batch_files || open_bytes_ >= batch_bytes) close_open();
  if (ready_.size() == closed_before) return;
  if (threads_.size() + 1 < workers_ && threads_.size() < ready_.size()) {
    try {
      threads_.emplace_back([this] { run_thread(); });
    } catch (const std::system_error&) {  // no thread to be had: fewer threads write
    }
  } else if (ready_.size() > ready_per_thread * workers_) {
    // The threads are behind: the planner writes the first waiting batch.
    Batch first = std::move(ready_.front());
    ready_.pop_front();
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
  Batch batch;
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
