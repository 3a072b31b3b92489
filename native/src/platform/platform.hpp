#pragma once
// Everything the program needs from the operating system, with one implementation for
// Windows (windows.cpp) and a stand-in for POSIX development machines (posix.cpp). The reads
// of the user's known folders and of the environment are for app/, which resolves the user's
// places once; the modules below it are handed those places.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace penrift::platform {

// The per-user Roaming application data folder (POSIX: $XDG_CONFIG_HOME when absolute,
// else $HOME/.config). Looked up afresh on every call.
std::optional<std::filesystem::path> roaming_app_data();

// The per-user Local application data folder, for what stays on this machine such as logs
// (POSIX: $XDG_STATE_HOME when absolute, else $HOME/.local/state). Looked up afresh on every
// call.
std::optional<std::filesystem::path> local_app_data();

// The folder that holds the running executable.
std::expected<std::filesystem::path, std::string> executable_dir();

// An environment variable as UTF-8; unset when it is not valid Unicode.
std::optional<std::string> env(std::string_view name);

// A key of the per-user registry that values are written below: `key` is below
// HKEY_CURRENT_USER, with `\` between its components as Windows writes it. POSIX keeps the
// registry as a folder tree, and `tree` is the folder that stands for HKEY_CURRENT_USER
// (Windows: unused).
struct RegistryRoot {
  std::filesystem::path tree;
  std::string key;
};

// `key` in the user's registry (POSIX: in the tree below <roaming>/penrift/registry/HKCU);
// the tree is empty when the roaming folder is unknown, and then nothing can be written.
RegistryRoot user_registry_root(std::string key);

// Writes a per-user string value (Windows: REG_SZ) at `subkey` below `root`. `subkey` uses
// `\` between its components, as Windows does.
std::expected<void, std::string> set_user_registry_string(const RegistryRoot& root,
                                                          std::string_view subkey,
                                                          std::string_view name,
                                                          std::string_view value);

// Opens a file for reading as a C stream, sharing read, write and delete access with other
// processes. A folder is refused with the system's error text.
std::expected<std::FILE*, std::string> open_for_reading(const std::filesystem::path& file);

// The size of the file behind a stream that open_for_reading opened; a failure answers an
// errno value.
std::expected<std::uint64_t, int> file_size(std::FILE* stream);

// Reads up to `into.size()` bytes at `offset` of a stream that open_for_reading opened,
// neither using nor moving the stream's own position, so that threads can read one stream at
// once. Fewer bytes only at the end of the file; a failure answers an errno value.
std::expected<std::size_t, int> read_at(std::FILE* stream, std::uint64_t offset,
                                        std::span<char> into);

// Why a small file could not be read: nothing is there (the file or a folder on its way is
// missing), or the system's text, or why the file was refused.
struct ReadFailure {
  bool missing = false;
  std::string text;
};

// The whole of a small file that someone else wrote, read without ever waiting on it: only a
// regular file is read (a link is followed only to a regular file; POSIX: looked at first,
// opened without blocking, then looked at again, so a FIFO or a device is never read), and
// only up to `limit` bytes: a larger file is refused before any of it is read. Paths of any
// length.
std::expected<std::string, ReadFailure> read_small_file(const std::filesystem::path& file,
                                                        std::size_t limit);

// File-system operations that fail with the system's own code: on Windows they call the
// Win32 API and fail with a Windows error code in std::system_category(), whose text is
// Windows' own; on POSIX with the errno value, as std::filesystem reports it.
// system_error_text renders either. An empty code is success. Paths of any length (Windows:
// in the extended-length form).

// Creates one folder below an existing one; a folder already there is fine.
[[nodiscard]] std::error_code create_folder(const std::filesystem::path& folder);

// Creates `folder` and every missing folder above it; folders already there are fine.
[[nodiscard]] std::error_code create_folders(const std::filesystem::path& folder);

// Renames a file or folder within its volume. Windows never replaces what is at `to`; POSIX
// replaces a file or an empty folder there, as rename(2) does.
[[nodiscard]] std::error_code rename_path(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

// Swaps two existing paths in one step, where the system can (Linux: renameat2 with
// RENAME_EXCHANGE); true when swapped. False otherwise, with `ec` empty when the system has no
// such step for them (nothing changed) and set when the step failed.
bool exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b,
                    std::error_code& ec);

// What a path names, a link at it not followed: nothing, a file (with its size), a folder, a
// link (Windows: a junction or any other reparse point too), or something else (a device, a
// FIFO, a socket).
enum class EntryKind { none, file, folder, link, other };
struct EntryInfo {
  EntryKind kind = EntryKind::none;
  std::uintmax_t size = 0;  // of a file
};
// Fails only when the system cannot tell (a folder above it cannot be entered, say).
std::expected<EntryInfo, std::error_code> entry_at(const std::filesystem::path& path);

// The paths of a folder's entries (`folder` / name, without `.` and `..`), in the order the
// system lists them. Fails when the folder cannot be listed at all; a failure after that
// ends the list.
std::expected<std::vector<std::filesystem::path>, std::error_code> folder_entries(
    const std::filesystem::path& folder);

// Whether a failure of the operations above, or of std::filesystem, means that nothing is at
// the path (POSIX: ENOENT; Windows: a file or a folder on the way not found).
bool is_not_found(const std::error_code& ec);

// A file created for writing, replacing a file of the same name. Paths of any length.
// Failures are the system's error texts.
class OutputFile {
 public:
  static std::expected<OutputFile, std::string> create(const std::filesystem::path& file);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();  // closes a file that close() did not

  // Writes all of `data`; an interrupted write is resumed.
  std::expected<void, std::string> write(std::span<const char> data);
  // A full disk or a lost volume may show only here.
  std::expected<void, std::string> close();

 private:
  explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // POSIX: a descriptor; Windows: a HANDLE; -1 when closed
};

// Called first in main, before any thread starts. POSIX: with TZ unset, names the system's
// zone file in it (the same zone), so that the C library reads that file once instead of at
// every local-time conversion; libzip makes one per entry of every package it opens.
// Windows: nothing.
void settle_time_zone();

// The security identifier of the account the process runs as, in its text form ("S-1-5-18"
// for SYSTEM); nothing when the process token cannot be read, and on POSIX, whose accounts
// have none.
std::optional<std::string> account_sid();

// The program's arguments after its name, as UTF-8 (Windows: from the wide command line,
// never through the ANSI code page; an unpaired surrogate becomes U+FFFD).
std::vector<std::string> arguments(int argc, char** argv);

// Hands a web address to the default browser as one piece of data, never through a shell.
std::expected<void, std::string> open_in_browser(const std::string& url);

// The system's message for an error code, trailing white space removed, then
// " (os error N)".
std::string system_error_text(int code);
std::string system_error_text(const std::error_code& ec);

// An exclusive lock on a file, shared by every process of the user (Windows: LockFileEx;
// POSIX: flock). The system releases it when its holder ends, however it ends.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

 private:
  friend std::expected<std::optional<FileLock>, std::string> try_lock_file(
      const std::filesystem::path& file);
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Locks `file` if no one holds it, creating it when missing (a link there is not followed);
// nothing, at once, while another holder keeps it. Two opens in one process exclude each
// other too. Failures are the system's error texts.
std::expected<std::optional<FileLock>, std::string> try_lock_file(
    const std::filesystem::path& file);

// Whether `folder` is a directory of its own: not a link, a junction or the mount point of
// another volume.
bool is_plain_folder(const std::filesystem::path& folder);

// Whether two existing paths lie on the same volume and mount, so that one can be renamed to
// the other (POSIX: the same mount, which a bind mount of the same file system is not).
bool same_volume(const std::filesystem::path& a, const std::filesystem::path& b);

// `folder` with every link and junction on its way resolved; it must exist.
std::expected<std::filesystem::path, std::string> resolved_folder(
    const std::filesystem::path& folder);

// Deletes `path` and everything below it, as much of it as can go. Links, junctions and
// mount points below it are removed as entries and never entered. What is removed is made
// writable first (Windows: its read-only attribute; POSIX: its owner's permissions), so a
// copy holding read-only files goes too. Fails with the system error text of the first
// thing that stayed.
std::expected<void, std::string> remove_tree(const std::filesystem::path& path);

// ---- What the host applications leave on the machine, read for the check ----

// A per-user string value at `subkey` below `root` (Windows: REG_SZ; POSIX: the file of the
// folder tree set_user_registry_string writes); nothing when it is missing or not text.
std::optional<std::string> user_registry_string(const RegistryRoot& root, std::string_view subkey,
                                                std::string_view name);

// The user's folder for temporary files, where host applications write their logs (Windows:
// GetTempPathW; POSIX: $TMPDIR when absolute, else /tmp).
std::filesystem::path temp_folder();

// Whether a process whose executable has this file name runs in this session, letter case
// ignored (Windows: a process snapshot; Linux: the processes in /proc whose name or first
// argument has that file name).
bool process_running(std::string_view executable_name);

}  // namespace penrift::platform
