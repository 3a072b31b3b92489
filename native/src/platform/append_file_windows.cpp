#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <thread>

#include "platform/append_file.hpp"
#include "platform/platform.hpp"
#include "platform/windows_text.hpp"

namespace penrift::platform {
namespace fs = std::filesystem;

namespace {

// An open fails when it does not share the access that other handles already have, so is_at needs
// this as well as open.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Call it right after the failed call, before another one replaces the thread's error code.
std::string last_error() {
  return system_error_text(static_cast<int>(GetLastError()));
}

bool identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileInformationByHandle(handle, &info) != 0;
}

// The lock is one byte far past any end the file reaches, so that it never stands in the way
// of a write.
constexpr DWORD lock_offset_high = 0x7FFFFFFF;

}  // namespace

std::expected<AppendFile, std::string> AppendFile::open(const fs::path& file) {
  // Shared for deleting too: another process may move the file aside while this one has it.
  // Reading is for LockFileEx, which takes no handle that can only append. A link or other
  // reparse point is opened as itself, never followed, and then refused.
  const HANDLE handle = CreateFileW(
      extended_length(file).c_str(),
      FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share_all, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  AppendFile opened(reinterpret_cast<std::intptr_t>(handle));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !identity(handle, info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return std::unexpected(std::string("not a regular file"));
  return opened;
}

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

AppendFile::~AppendFile() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

bool AppendFile::lock(std::chrono::milliseconds wait) {
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    OVERLAPPED at{};
    at.OffsetHigh = lock_offset_high;
    if (LockFileEx(as_handle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at))
      return true;
    // This code means another holder has the byte; other errors will not pass by waiting.
    if (GetLastError() != ERROR_LOCK_VIOLATION) return false;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(2ms);
  }
}

bool AppendFile::is_at(const fs::path& file) const {
  const HANDLE named = CreateFileW(extended_length(file).c_str(), FILE_READ_ATTRIBUTES, share_all,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  const bool same = identity(named, a) && identity(as_handle(handle_), b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

std::uintmax_t AppendFile::size() const {
  LARGE_INTEGER size{};
  return GetFileSizeEx(as_handle(handle_), &size) ? static_cast<std::uintmax_t>(size.QuadPart) : 0;
}

std::expected<void, std::string> AppendFile::append(std::span<const char> data) {
  while (!data.empty()) {
    // WriteFile takes a 32-bit length, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(as_handle(handle_), data.data(), piece, &written, nullptr))
      return std::unexpected(last_error());
    data = data.subspan(written);
  }
  return {};
}

}  // namespace penrift::platform
