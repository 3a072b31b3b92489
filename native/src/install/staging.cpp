#include "install/staging.hpp"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <thread>
#include <utility>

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

// The mark that makes a folder the installer's own work folder: written into it when the
// folder is new (or holds only what an earlier version left there), and never into a folder
// of anyone else's. Tidying deletes only in a marked folder.
constexpr const char* mark_name = "made-by-penrift-installer.txt";
constexpr std::string_view mark_text =
    "Penrift Installer unpacks tools in this folder before it puts them into the extensions "
    "folder, and deletes what it leaves here.\n";

// What cannot be looked at counts as missing: the step that makes or moves something there
// then fails with the system's reason.
bool something_at(const fs::path& path) {
  const auto entry = platform::entry_at(path);
  return entry && entry->kind != platform::EntryKind::none;
}

bool is_folder(const fs::path& path) {
  const auto entry = platform::entry_at(path);
  return entry && entry->kind == platform::EntryKind::folder;
}

bool has_mark(const fs::path& work) {
  const auto entry = platform::entry_at(work / mark_name);
  return entry && entry->kind == platform::EntryKind::file;
}

// "7", "12": the number of a staged copy.
bool is_number(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What an earlier version, which made no mark, leaves in its work folder: the empty lock file
// and the numbered folders of staged and replaced copies.
bool left_by_earlier_version(const fs::path& entry) {
  std::string name = text::path_utf8(entry.filename());
  if (name == lock_name) {
    const auto lock = platform::entry_at(entry);
    return lock && lock->kind == platform::EntryKind::file && lock->size == 0;
  }
  if (name.ends_with(aside_suffix)) name.resize(name.size() - aside_suffix.size());
  return is_number(name) && platform::is_plain_folder(entry);
}

std::string in_the_way_text(const fs::path& work) {
  return "cannot use the work folder " + text::path_utf8(work) +
         ": it holds files that Penrift Installer did not put there; move that folder "
         "elsewhere and try again";
}

std::expected<void, std::string> write_mark(const fs::path& file) {
  auto out = platform::OutputFile::create(file);
  if (!out) return std::unexpected(out.error());
  if (auto written = out->write(mark_text); !written) return written;
  return out->close();
}

// Makes `work` the installer's own unless it already is: only a folder that holds nothing,
// or nothing but what an earlier version left, gets the mark. Two installers that mark it at
// once write the same file; either one's mark will do. Another installer that makes the
// folder at the same time writes its mark before its lock or any staged copy, so the mark is
// looked for again after the listing: when it is still missing, the listing held nothing of
// that installer's.
std::expected<void, std::string> claim(const fs::path& work) {
  if (has_mark(work)) return {};
  const auto entries = platform::folder_entries(work);
  if (!entries)
    return std::unexpected("cannot read the work folder " + text::path_utf8(work) + ": " +
                           platform::system_error_text(entries.error()));
  if (has_mark(work)) return {};
  // An earlier version made its lock file before it staged anything, so numbered folders
  // without it are someone else's (a user's own "2024").
  const bool locked = std::any_of(entries->begin(), entries->end(), [](const fs::path& entry) {
    return entry.filename() == lock_name;
  });
  if (!entries->empty() &&
      (!locked || !std::all_of(entries->begin(), entries->end(), left_by_earlier_version)))
    return std::unexpected(in_the_way_text(work));
  if (auto written = write_mark(work / mark_name); !written && !has_mark(work))
    return std::unexpected("cannot mark the work folder " + text::path_utf8(work) + ": " +
                           written.error());
  return {};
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
  const auto copies = platform::folder_entries(aside_folder);
  if (!copies) return false;
  bool all_back = true;
  for (const fs::path& copy : *copies) {
    const fs::path target = extensions / copy.filename();
    if (!is_folder(copy) || something_at(target)) continue;
    if (platform::rename_path(copy, target)) all_back = false;
  }
  return all_back;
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
  if (auto claimed = claim(work); !claimed) return unusable(claimed.error());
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
  const auto leftovers = platform::folder_entries(work_);
  if (!leftovers) return;
  for (const fs::path& leftover : *leftovers) {
    const fs::path name = leftover.filename();
    if (name == lock_name || name == mark_name) continue;
    const bool aside = text::path_utf8(name).ends_with(aside_suffix);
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

// Only after a failure: a staging that succeeded was discarded by its install or removal.
Staging::~Staging() {
  if (staged_.empty()) return;
  (void)remove_tree_in_parallel(staged_, default_unpack_workers());
  (void)platform::remove_tree(aside_folder_);
}

std::expected<void, std::string> Staging::discard(unsigned workers) {
  const fs::path staged = std::exchange(staged_, fs::path());
  auto removed = remove_tree_in_parallel(staged, workers);
  fs::path stuck = staged;
  if (auto aside = platform::remove_tree(aside_folder_); !aside && removed) {
    removed = std::move(aside);
    stuck = aside_folder_;
  }
  if (!removed)
    return std::unexpected("cannot delete the old copy in " + text::path_utf8(stuck) + ": " +
                           removed.error() + "; the next install or start deletes it");
  return {};
}

std::expected<void, SwapError> Staging::swap_into(const fs::path& target) {
  std::error_code ec;
  if (!something_at(target)) {
    ec = platform::rename_path(staged_, target);
    if (ec) return std::unexpected(SwapError{false, platform::system_error_text(ec)});
    return {};
  }
  // The previous copy is then in staged_.
  if (platform::exchange_paths(staged_, target, ec)) return {};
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
