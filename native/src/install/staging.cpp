#include "install/staging.hpp"

#include <atomic>
#include <string_view>
#include <thread>

#ifdef __linux__
#include <fcntl.h>
#include <stdio.h>
#endif

#include "install/parallel_remove.hpp"
#include "install/unpack.hpp"
#include "text/utf.hpp"

namespace penrift::install {
namespace fs = std::filesystem;
namespace {

constexpr const char* work_name = "penrift";
constexpr const char* hidden_work_name = ".penrift";
constexpr const char* lock_name = "lock";
constexpr std::string_view aside_suffix = ".old";

bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// Swaps two existing paths in one step where the system can; false when it cannot.
bool exchange(const fs::path& a, const fs::path& b, std::error_code& ec) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) ec.assign(errno, std::system_category());
#else
  (void)a, (void)b, (void)ec;
#endif
  return false;
}

// The threads of this process take turns before they reach the file lock.
std::timed_mutex& in_process_turn() {
  static std::timed_mutex mutex;
  return mutex;
}

// How often a waiting install looks again. The lock has no wait with a time limit on every
// system (flock has none), so a wait is a series of tries.
constexpr std::chrono::milliseconds retry_step{20};

// Set when a wait of this process ran out while another process kept the lock; cleared when
// this process has the lock again.
std::atomic<bool> gave_up_on_holder{false};

// Tells the waiter once that a wait began, and when it goes that the wait ended.
class WaitNotice {
 public:
  explicit WaitNotice(const std::function<void(bool)>& told) : told_(told) {}
  WaitNotice(const WaitNotice&) = delete;
  WaitNotice& operator=(const WaitNotice&) = delete;
  ~WaitNotice() {
    if (began_ && told_) told_(false);
  }
  void begin() {
    if (!began_ && told_) told_(true);
    began_ = true;
  }

 private:
  const std::function<void(bool)>& told_;
  bool began_ = false;
};

struct HeldLock {
  std::unique_lock<std::timed_mutex> turn;
  platform::FileLock lock;
};

// This thread's turn among the process's installs, then the lock on `file` against other
// processes, both within the wait's limit.
std::expected<HeldLock, AcquireError> wait_for_lock(const fs::path& file, const LockWait& wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait.limit;
  std::unique_lock turn(in_process_turn(), std::defer_lock);
  WaitNotice notice(wait.told);
  for (;;) {
    if (turn.owns_lock() || turn.try_lock()) {
      auto lock = platform::try_lock_file(file);
      if (!lock)
        return std::unexpected(AcquireError{
            false, "cannot use the lock file " + text::path_utf8(file) + ": " + lock.error()});
      if (*lock) {
        gave_up_on_holder = false;
        return HeldLock{std::move(turn), std::move(**lock)};
      }
      if (gave_up_on_holder) return std::unexpected(AcquireError{true, wait.busy_text});
      notice.begin();
    }
    if (wait.stop.stop_requested())
      return std::unexpected(
          AcquireError{true, "stopped waiting for another install: the program is closing"});
    if (std::chrono::steady_clock::now() >= deadline) {
      if (turn.owns_lock()) gave_up_on_holder = true;
      return std::unexpected(AcquireError{true, wait.busy_text});
    }
    if (turn.owns_lock())
      std::this_thread::sleep_for(retry_step);
    else
      (void)turn.try_lock_for(retry_step);
  }
}

// A previous copy that a run moved aside and never replaced: the extension is missing, so it
// goes back. False when it could not, and the copy must stay where it is.
bool put_back(const fs::path& aside_folder, const fs::path& extensions) {
  bool all_back = true;
  std::error_code ec;
  for (fs::directory_iterator copy(aside_folder, ec); !ec && copy != fs::directory_iterator();
       copy.increment(ec)) {
    const fs::path target = extensions / copy->path().filename();
    if (!is_folder(copy->path()) || something_at(target)) continue;
    if (platform::rename_path(copy->path(), target)) all_back = false;
  }
  return all_back && !ec;
}

}  // namespace

WorkFolder::WorkFolder(std::unique_lock<std::timed_mutex> in_process, fs::path extensions,
                       fs::path work, platform::FileLock lock)
    : in_process_(std::move(in_process)),
      extensions_(std::move(extensions)),
      work_(std::move(work)),
      lock_(std::move(lock)) {}

std::expected<WorkFolder, AcquireError> WorkFolder::acquire(const fs::path& extensions,
                                                            const LockWait& wait) {
  const auto unusable = [](std::string message) {
    return std::unexpected(AcquireError{false, std::move(message)});
  };
  auto resolved = platform::resolved_folder(extensions);
  if (!resolved) return unusable(resolved.error());
  // Beside the extensions folder unless that is the root of a volume or mount of its own:
  // then in it, where hosts look for extensions only in folders with a manifest of their own.
  const fs::path beside = resolved->parent_path();
  const fs::path work =
      platform::same_volume(*resolved, beside) ? beside / work_name : *resolved / hidden_work_name;
  const std::error_code ec = platform::create_folder(work);
  if (ec && !something_at(work))
    return unusable("cannot create the work folder " + text::path_utf8(work) + ": " +
                    platform::system_error_text(ec));
  // Tidying deletes whatever the work folder holds: never in a folder that is not ours.
  if (!platform::is_plain_folder(work))
    return unusable("work folder is a link, a mount point or a file, not a folder: " +
                    text::path_utf8(work));
  auto held = wait_for_lock(work / lock_name, wait);
  if (!held) return std::unexpected(held.error());
  WorkFolder folder(std::move(held->turn), std::move(*resolved), work, std::move(held->lock));
  folder.recover();
  return folder;
}

// A run killed between moving the previous copy aside and moving the new one in left the
// extension missing: put that copy back. Everything else here is an unfinished or replaced
// copy and goes; what cannot go now is tried again by the next run and stays out of its way.
void WorkFolder::recover() const {
  std::error_code ec;
  for (fs::directory_iterator it(work_, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const fs::path& leftover = it->path();
    if (leftover.filename() == lock_name) continue;
    const bool aside = text::path_utf8(leftover.filename()).ends_with(aside_suffix);
    if (aside && is_folder(leftover) && !put_back(leftover, extensions_)) continue;
    (void)platform::remove_tree(leftover);
  }
}

std::expected<Staging, std::string> WorkFolder::stage(const fs::path& bundle_folder) const {
  for (unsigned n = 0;; ++n) {
    const std::string name = std::to_string(n);
    const fs::path staged = work_ / name;
    const fs::path aside_folder = work_ / (name + std::string(aside_suffix));
    if (something_at(staged) || something_at(aside_folder)) continue;
    const std::error_code ec = platform::create_folder(staged);
    if (ec)
      return std::unexpected("cannot create " + text::path_utf8(staged) + ": " +
                             platform::system_error_text(ec));
    return Staging(staged, aside_folder, bundle_folder);
  }
}

Staging::Staging(fs::path staged, fs::path aside_folder, fs::path bundle_folder)
    : staged_(std::move(staged)),
      aside_folder_(std::move(aside_folder)),
      bundle_folder_(std::move(bundle_folder)) {}

Staging::Staging(Staging&& other) noexcept
    : staged_(std::move(other.staged_)),
      aside_folder_(std::move(other.aside_folder_)),
      bundle_folder_(std::move(other.bundle_folder_)) {
  other.staged_.clear();
}

Staging::~Staging() {
  if (staged_.empty()) return;
  (void)remove_tree_in_parallel(staged_, default_unpack_workers());
  (void)platform::remove_tree(aside_folder_);
}

std::expected<void, SwapError> Staging::swap_into(const fs::path& target) {
  std::error_code ec;
  if (!something_at(target)) {
    ec = platform::rename_path(staged_, target);
    if (ec) return std::unexpected(SwapError{false, platform::system_error_text(ec)});
    return {};
  }
  if (exchange(staged_, target, ec)) return {};  // the previous copy is now in staged_
  if (ec) return std::unexpected(SwapError{true, platform::system_error_text(ec)});

  const fs::path aside = aside_folder_ / bundle_folder_;
  ec = platform::create_folder(aside_folder_);
  if (!ec) ec = platform::rename_path(target, aside);
  if (ec) return std::unexpected(SwapError{true, platform::system_error_text(ec)});
  ec = platform::rename_path(staged_, target);
  if (ec) {
    (void)platform::rename_path(aside, target);
    return std::unexpected(SwapError{false, platform::system_error_text(ec)});
  }
  return {};
}

}  // namespace penrift::install
