#include "install/staging.hpp"

#include <string_view>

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
std::mutex& in_process_turn() {
  static std::mutex mutex;
  return mutex;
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
    std::error_code moved;
    fs::rename(copy->path(), target, moved);
    if (moved) all_back = false;
  }
  return all_back && !ec;
}

}  // namespace

WorkFolder::WorkFolder(std::unique_lock<std::mutex> in_process, fs::path extensions, fs::path work,
                       platform::FileLock lock)
    : in_process_(std::move(in_process)),
      extensions_(std::move(extensions)),
      work_(std::move(work)),
      lock_(std::move(lock)) {}

std::expected<WorkFolder, std::string> WorkFolder::acquire(const fs::path& extensions) {
  std::unique_lock turn(in_process_turn());
  auto resolved = platform::resolved_folder(extensions);
  if (!resolved) return std::unexpected(resolved.error());
  // Beside the extensions folder unless that is the root of a volume of its own: then in it,
  // where hosts look for extensions only in folders with a manifest of their own.
  const fs::path beside = resolved->parent_path();
  const fs::path work =
      platform::same_volume(*resolved, beside) ? beside / work_name : *resolved / hidden_work_name;
  std::error_code ec;
  fs::create_directory(work, ec);
  if (ec && !something_at(work)) return std::unexpected(platform::system_error_text(ec));
  // Tidying deletes whatever the work folder holds: never in a folder that is not ours.
  if (!platform::is_plain_folder(work))
    return std::unexpected("work folder is a link, a mount point or a file, not a folder: " +
                           text::path_utf8(work));
  auto lock = platform::lock_file(work / lock_name);
  if (!lock) return std::unexpected(lock.error());
  WorkFolder held(std::move(turn), std::move(*resolved), work, std::move(*lock));
  held.recover();
  return held;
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
    std::error_code ec;
    fs::create_directory(staged, ec);
    if (ec) return std::unexpected(platform::system_error_text(ec));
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
    fs::rename(staged_, target, ec);
    if (ec) return std::unexpected(SwapError{false, platform::system_error_text(ec)});
    return {};
  }
  if (exchange(staged_, target, ec)) return {};  // the previous copy is now in staged_
  if (ec) return std::unexpected(SwapError{true, platform::system_error_text(ec)});

  const fs::path aside = aside_folder_ / bundle_folder_;
  fs::create_directory(aside_folder_, ec);
  if (!ec) fs::rename(target, aside, ec);
  if (ec) return std::unexpected(SwapError{true, platform::system_error_text(ec)});
  fs::rename(staged_, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::rename(aside, target, ignored);
    return std::unexpected(SwapError{false, platform::system_error_text(ec)});
  }
  return {};
}

}  // namespace penrift::install
