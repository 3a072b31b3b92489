#include "install/staging.hpp"

#include <atomic>
#include <chrono>

#ifdef __linux__
#include <fcntl.h>
#include <stdio.h>
#endif

#include "platform/platform.hpp"

namespace penrift::install {
namespace fs = std::filesystem;
namespace {

constexpr const char* staged_name = "new";
constexpr const char* aside_name = "previous";
constexpr const char* work_name = "penrift-work";

fs::path work_folder(const fs::path& extensions) {
  return extensions.parent_path() / work_name;
}

bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::string unique_name() {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return "run-" + std::to_string(now) + "-" + std::to_string(counter++);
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

}  // namespace

// A run killed between moving the previous copy aside and moving the new one in leaves the
// extension missing and its previous copy aside: put that back. Everything else left in the
// work folder is an unfinished or replaced copy and goes.
void recover_interrupted(const fs::path& extensions) {
  std::error_code ec;
  for (fs::directory_iterator it(work_folder(extensions), ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code inner;
    for (fs::directory_iterator copy(it->path() / aside_name, inner);
         !inner && copy != fs::directory_iterator(); copy.increment(inner)) {
      const fs::path target = extensions / copy->path().filename();
      std::error_code ignored;
      if (!something_at(target)) fs::rename(copy->path(), target, ignored);
    }
    fs::remove_all(it->path(), inner);
  }
}

Staging::Staging(fs::path root, fs::path staged, fs::path aside)
    : root_(std::move(root)), staged_(std::move(staged)), aside_(std::move(aside)) {}

Staging::Staging(Staging&& other) noexcept
    : root_(std::move(other.root_)),
      staged_(std::move(other.staged_)),
      aside_(std::move(other.aside_)) {
  other.root_.clear();
}

Staging::~Staging() {
  if (root_.empty()) return;
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::expected<Staging, std::string> Staging::create(const fs::path& extensions,
                                                    const fs::path& bundle_folder) {
  const fs::path work = work_folder(extensions);
  std::error_code ec;
  fs::create_directories(extensions, ec);
  if (!ec) fs::create_directories(work, ec);
  if (ec) return std::unexpected(platform::system_error_text(ec));
  recover_interrupted(extensions);
  const fs::path root = work / unique_name();
  fs::create_directories(root / aside_name, ec);
  if (!ec) fs::create_directory(root / staged_name, ec);
  Staging staging(root, root / staged_name / bundle_folder, root / aside_name / bundle_folder);
  if (!ec) fs::create_directory(staging.staged_, ec);
  if (ec) return std::unexpected(platform::system_error_text(ec));
  return staging;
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

  fs::rename(target, aside_, ec);
  if (ec) return std::unexpected(SwapError{true, platform::system_error_text(ec)});
  fs::rename(staged_, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::rename(aside_, target, ignored);
    return std::unexpected(SwapError{false, platform::system_error_text(ec)});
  }
  return {};
}

}  // namespace penrift::install
