#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/append_file.hpp"
#include "platform/platform.hpp"

namespace penrift::platform {
namespace fs = std::filesystem;

namespace {

const std::string not_regular = "not a regular file";

}  // namespace

std::expected<AppendFile, std::string> AppendFile::open(const fs::path& file) {
  // Looked at before opening, so that opening has no effect on a device; O_NONBLOCK for
  // what is put there in between: opening a FIFO for writing would wait for a reader. A link
  // is never followed, so the lines never reach a file elsewhere.
  struct stat before {};
  if (lstat(file.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
    return std::unexpected(not_regular);
  const int fd =
      ::open(file.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd == -1) {
    const int code = errno;
    return std::unexpected(code == ENXIO || code == ELOOP ? not_regular : system_error_text(code));
  }
  AppendFile opened(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular);
  return opened;
}

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

AppendFile::~AppendFile() {
  if (handle_ != -1) close(static_cast<int>(handle_));
}

bool AppendFile::lock(std::chrono::milliseconds wait) {
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    // Tested after the attempt, so a wait of 0 still tries once.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(2ms);
  }
}

bool AppendFile::is_at(const fs::path& file) const {
  struct stat named {
  }, opened{};
  return stat(file.c_str(), &named) == 0 && fstat(static_cast<int>(handle_), &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

std::uintmax_t AppendFile::size() const {
  struct stat info {};
  return fstat(static_cast<int>(handle_), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size)
                                                      : 0;
}

std::expected<void, std::string> AppendFile::append(std::span<const char> data) {
  while (!data.empty()) {
    const ssize_t written = write(static_cast<int>(handle_), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    // A write may be short: 60 of 100 bytes written leaves 40 for the next round.
    data = data.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace penrift::platform
