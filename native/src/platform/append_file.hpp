#pragma once
// A plain file that several processes append to, such as a log: opened without ever waiting
// on what the path names, locked against the other writers for a moment, and checked for
// being still the file its path names. append_file_posix.cpp or append_file_windows.cpp.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace penrift::platform {

class AppendFile {
 public:
  // Opens `file` for appending, creating it when missing. Only a regular file is opened: a
  // FIFO, a device, a socket or a folder at the path is refused without waiting on it.
  // Failures are the system's error texts ("not a regular file" for the refused kinds).
  static std::expected<AppendFile, std::string> open(const std::filesystem::path& file);

  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&&) = delete;
  ~AppendFile();  // closing releases the lock

  // An exclusive lock shared with every process that locks the same file this way; false
  // when another holder kept it for all of `wait`.
  bool lock(std::chrono::milliseconds wait);
  // Whether `file` still names the file this one opened (it was not moved aside or replaced).
  bool is_at(const std::filesystem::path& file) const;
  std::uintmax_t size() const;
  // Writes all of `data` at the end of the file.
  std::expected<void, std::string> append(std::span<const char> data);

 private:
  explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // POSIX: a descriptor; Windows: a HANDLE; -1 when moved from
};

}  // namespace penrift::platform
