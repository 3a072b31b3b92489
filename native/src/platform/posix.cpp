// POSIX stand-ins for the Windows facilities, for development and tests.

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::platform {
namespace fs = std::filesystem;

namespace {

// An XDG base folder: the variable when it holds an absolute path, else its default below
// $HOME; nothing when neither is set.
std::optional<fs::path> xdg_base_dir(std::string_view variable, std::string_view below_home) {
  // A path is bytes here: one that is not UTF-8 is still the user's folder.
  if (const char* xdg = std::getenv(std::string(variable).c_str()); xdg != nullptr && xdg[0] == '/')
    return fs::path(xdg);
  // An empty HOME counts as unset; joining it would give the relative path `.config`, which
  // depends on the working directory.
  if (auto home = env("HOME"); home && !home->empty()) return fs::path(*home) / below_home;
  return std::nullopt;
}

}  // namespace

// With XDG_CONFIG_HOME unset and HOME=/home/u this gives /home/u/.config; a relative value such as
// `conf` is passed over for the same default.
std::optional<fs::path> roaming_app_data() {
  return xdg_base_dir("XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> local_app_data() {
  return xdg_base_dir("XDG_STATE_HOME", ".local/state");
}

// The link /proc/self/exe names the running binary whatever argv[0] or the working directory say.
std::expected<fs::path, std::string> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(system_error_text(ec));
  return exe.parent_path();
}

// A variable set to nothing comes back as an empty string, not as nullopt, so callers that need a
// value test for both. A value that is not UTF-8 counts as unset.
std::optional<std::string> env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// A registry key is a folder below the tree that stands for HKEY_CURRENT_USER, a string value
// a file holding exactly its UTF-8 text.
namespace {

// A backslash is an ordinary file name character here, so without the replacement a nested key
// would become one folder. Key `Software` with subkey `A\B` gives <tree>/Software/A/B.
fs::path key_folder(const RegistryRoot& root, std::string_view subkey) {
  std::string relative = root.key + '/' + std::string(subkey);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return root.tree / relative;
}

}  // namespace

// Without a configuration folder the tree stays empty; the two functions that read and write
// values test for that before building a path.
RegistryRoot user_registry_root(std::string key) {
  auto roaming = roaming_app_data();
  return {roaming ? *roaming / "penrift" / "registry" / "HKCU" : fs::path(), std::move(key)};
}

std::expected<void, std::string> set_user_registry_string(const RegistryRoot& root,
                                                          std::string_view subkey,
                                                          std::string_view name,
                                                          std::string_view value) {
  // An empty tree would make the key a path relative to the working directory or the root, so it
  // is refused first.
  if (root.tree.empty()) return std::unexpected(system_error_text(ENOENT));
  const fs::path folder = key_folder(root, subkey);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(system_error_text(ec));
  std::ofstream out(folder / std::string(name), std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(system_error_text(errno));
  out.write(value.data(), static_cast<std::streamsize>(value.size()));
  // Closing flushes the stream's buffer, so a full disk may show up only now. The stream has to be
  // tested after this, not just after the write.
  out.close();
  if (!out) return std::unexpected(system_error_text(errno));
  return {};
}

std::expected<std::FILE*, std::string> open_for_reading(const fs::path& file) {
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (stream == nullptr) return std::unexpected(system_error_text(errno));
  struct stat info {};
  // fopen with "rb" can open a folder on Linux, and the error would then come only at the first
  // read; asking here reports it at once.
  if (fstat(fileno(stream), &info) != 0 || S_ISDIR(info.st_mode)) {
    // The code is taken before fclose, which may change errno. `info` starts zeroed, so after a
    // failed fstat it does not look like a folder and errno is used.
    const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
    std::fclose(stream);
    return std::unexpected(system_error_text(code));
  }
  return stream;
}

std::expected<std::uint64_t, int> file_size(std::FILE* stream) {
  struct stat info {};
  if (fstat(fileno(stream), &info) != 0) return std::unexpected(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

// pread neither uses nor moves the file position, so reads at different offsets do not disturb
// each other. The count may be smaller than the span, and 0 means the end of the file; an error is
// the bare errno.
std::expected<std::size_t, int> read_at(std::FILE* stream, std::uint64_t offset,
                                        std::span<char> into) {
  for (;;) {
    const ssize_t n = pread(fileno(stream), into.data(), into.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

namespace {

// Closes a descriptor when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd != -1) close(fd);
  }
};

std::string too_large_text(std::size_t limit) {
  return "larger than " + std::to_string(limit) + " bytes";
}

const std::string not_regular_text = "not a regular file";

ReadFailure read_failure(int code) {
  return {code == ENOENT || code == ENOTDIR, system_error_text(code)};
}

}  // namespace

std::expected<std::string, ReadFailure> read_small_file(const fs::path& file, std::size_t limit) {
  // Looked at before opening, as opening a device may act on it; O_NONBLOCK for what is put
  // there in between, as opening a FIFO would wait for a writer.
  struct stat before {};
  if (stat(file.c_str(), &before) != 0) return std::unexpected(read_failure(errno));
  if (!S_ISREG(before.st_mode)) return std::unexpected(ReadFailure{false, not_regular_text});
  if (static_cast<std::uintmax_t>(before.st_size) > limit)
    return std::unexpected(ReadFailure{false, too_large_text(limit)});
  const Descriptor opened{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  const int fd = opened.fd;
  if (fd == -1) return std::unexpected(read_failure(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::unexpected(read_failure(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(ReadFailure{false, not_regular_text});
  // One byte more than the limit tells a file that grew past it meanwhile.
  std::string bytes(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(info.st_size), limit) + 1,
                    '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > limit) return std::unexpected(ReadFailure{false, too_large_text(limit)});
      bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    const ssize_t n = read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(read_failure(errno));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

std::error_code create_folder(const fs::path& folder) {
  if (mkdir(folder.c_str(), 0777) == 0) return {};
  // errno is kept because the stat below may overwrite it.
  const int code = errno;
  struct stat info {};
  // A folder that is already there is a success, also when reached through a link, since stat
  // follows it. A file in its place keeps EEXIST.
  if (code == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return {code, std::generic_category()};
}

std::error_code create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return ec;
}

// An existing file at `to` is replaced, as POSIX rename does.
std::error_code rename_path(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

bool exchange_paths(const fs::path& a, const fs::path& b, std::error_code& ec) {
  ec.clear();
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) ec.assign(errno, std::generic_category());
#else
  (void)a, (void)b;
#endif
  return false;
}

std::expected<EntryInfo, std::error_code> entry_at(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryInfo{};
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  if (S_ISREG(info.st_mode))
    return EntryInfo{EntryKind::file, static_cast<std::uintmax_t>(info.st_size)};
  if (S_ISDIR(info.st_mode)) return EntryInfo{EntryKind::folder, 0};
  return EntryInfo{S_ISLNK(info.st_mode) ? EntryKind::link : EntryKind::other, 0};
}

// The iterator leaves out `.` and `..`, and each entry is `folder` joined with a name, in no
// particular order.
std::expected<std::vector<fs::path>, std::error_code> folder_entries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec);
  std::vector<fs::path> entries;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
  return entries;
}

bool is_not_found(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory;
}

std::expected<OutputFile, std::string> OutputFile::create(const fs::path& file) {
  int descriptor;
  // O_TRUNC empties an existing file right here, before anything is written. O_CLOEXEC keeps the
  // descriptor out of programs started later, and a signal during the open just repeats it.
  do descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (descriptor == -1 && errno == EINTR);
  if (descriptor == -1) return std::unexpected(system_error_text(errno));
  return OutputFile(descriptor);
}

// -1 marks an object that owns nothing, so of the two objects one closes the descriptor.
OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

// An error from closing is lost here; a caller who must know that the file was finished calls
// close() first.
OutputFile::~OutputFile() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

// The system may take fewer bytes than offered: of 10 bytes with 4 written, the next round offers
// the remaining 6. After an error the bytes already taken stay in the file.
std::expected<void, std::string> OutputFile::write(std::span<const char> data) {
  while (!data.empty()) {
    const ssize_t written = ::write(static_cast<int>(handle_), data.data(), data.size());
    if (written == -1 && errno == EINTR) continue;
    if (written == -1) return std::unexpected(system_error_text(errno));
    data = data.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> OutputFile::close() {
  const int descriptor = static_cast<int>(handle_);
  // Cleared before the call, so the destructor does not close the number again, whatever the
  // outcome. By then it may belong to another file. A second close() would fail with EBADF.
  handle_ = -1;
  // Linux closes the descriptor even when close reports EINTR; it must not be closed again.
  if (::close(descriptor) != 0 && errno != EINTR) return std::unexpected(system_error_text(errno));
  return {};
}

// The last argument 0 keeps a TZ the user has set. setenv changes the environment of the whole
// process, so this belongs before other threads start reading it.
void settle_time_zone() {
  setenv("TZ", ":/etc/localtime", 0);
}

std::optional<std::string> account_sid() {
  return std::nullopt;
}

std::vector<std::string> arguments(int argc, char** argv) {
  // The program name is skipped: argc 3 gives two arguments. With argc 0, std::min keeps the start
  // from passing the end.
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

std::expected<void, std::string> open_in_browser(const std::string& url) {
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  // Takes over the error, if one was set, so it is freed on both ways out; unique_ptr does not
  // call g_error_free on null. The message is copied before that happens.
  const std::unique_ptr<GError, decltype(&g_error_free)> owned(error, g_error_free);
  if (launched) return {};
  return std::unexpected(std::string(owned ? owned->message : "cannot open the address"));
}

std::string system_error_text(int code) {
  std::string message = std::strerror(code);
  // isspace is undefined for negative values, which a plain char may hold, hence the cast. Code 2
  // becomes "No such file or directory (os error 2)".
  while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
    message.pop_back();
  return message + " (os error " + std::to_string(code) + ")";
}

std::string system_error_text(const std::error_code& ec) {
  return system_error_text(ec.value());
}

// The lock goes with the descriptor, so the source must give it up or its destructor would release
// the lock early.
FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

FileLock::~FileLock() {
  if (handle_ != -1) close(static_cast<int>(handle_));  // closing releases the lock
}

// There are three outcomes: a lock, nullopt when someone else holds it, and an error for the rest.
// O_NOFOLLOW refuses a link at the path, and without O_TRUNC the file's content stays.
std::expected<std::optional<FileLock>, std::string> try_lock_file(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd == -1) return std::unexpected(system_error_text(errno));
  // flock locks belong to the open file, so two opens in one process exclude each other too.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Kept before close, which may change errno.
    const int code = errno;
    close(fd);
    if (code == EWOULDBLOCK) return std::nullopt;
    return std::unexpected(system_error_text(code));
  }
  return FileLock(fd);
}

namespace {

// False also when statx fails or the kernel does not report this attribute, which the mask tells;
// the callers therefore compare device numbers as well.
bool is_mount_root(int dir, const char* name) {
  struct statx info {};
  if (statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) return false;
  return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

struct FolderEntry {
  std::string name;
  unsigned char type;  // as readdir tells it: DT_UNKNOWN where the file system does not
};

std::vector<FolderEntry> folder_entries_of(int dir) {
  std::vector<FolderEntry> entries;
  const int copy = dup(dir);  // closedir closes the descriptor it was given
  DIR* stream = copy == -1 ? nullptr : fdopendir(copy);
  if (stream == nullptr) {
    if (copy != -1) close(copy);
    return entries;
  }
  while (const dirent* entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
  }
  closedir(stream);
  return entries;
}

// Removes `name` in the open folder `parent` (on device `device`) and everything below it;
// answers the first errno that stayed, 0 when all went. Descends only into real folders on
// the same device, through descriptors opened without following links. An entry that the
// listing says is neither a folder nor unknown is unlinked without being looked at first.
int remove_entry(int parent, const std::string& name, dev_t device,
                 unsigned char listed_type = DT_UNKNOWN) {
  if (listed_type != DT_DIR && listed_type != DT_UNKNOWN) {
    if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return 0;
    if (errno != EISDIR && errno != EPERM) return errno;  // else it became a folder meanwhile
  }
  struct stat info {};
  if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(info.st_mode)) return unlinkat(parent, name.c_str(), 0) == 0 ? 0 : errno;
  int first = 0;
  if (info.st_dev == device && !is_mount_root(parent, name.c_str())) {
    // A folder its owner may not read, write or enter cannot be emptied.
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
      fchmodat(parent, name.c_str(), (info.st_mode & 07777) | S_IRWXU, 0);
    const Descriptor dir{
        openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (dir.fd == -1) return errno;
    for (const FolderEntry& child : folder_entries_of(dir.fd))
      if (const int code = remove_entry(dir.fd, child.name, device, child.type);
          code != 0 && first == 0)
        first = code;
  }
  if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && first == 0) first = errno;
  return first;
}

}  // namespace

bool is_plain_folder(const fs::path& folder) {
  struct stat info {
  }, parent{};
  // lstat does not follow a link, so a link to a folder is refused.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  const fs::path above = folder.parent_path().empty() ? "." : folder.parent_path();
  // A folder on another device than its parent is a mount point. A bind mount within one file
  // system shows the same device and is left to is_mount_root.
  if (stat(above.c_str(), &parent) != 0 || parent.st_dev != info.st_dev) return false;
  return !is_mount_root(AT_FDCWD, folder.c_str());
}

namespace {

// The mount a path lies on: its device and, where the system tells, its mount's id. A bind
// mount shows the device of the file system it comes from; only the mount id tells it apart.
struct Mount {
  dev_t device = 0;
  std::optional<std::uint64_t> id;
};

std::optional<Mount> mount_of(const fs::path& path) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_MNT_ID, &info) != 0)
    return std::nullopt;
  Mount mount{makedev(info.stx_dev_major, info.stx_dev_minor), std::nullopt};
  // The kernel sets the bits of the fields it filled in, so the id counts only when its bit is
  // there.
  if (info.stx_mask & STATX_MNT_ID) {
    mount.id = info.stx_mnt_id;
  } else {
    // Before Linux 5.8: the mount id that comes with a file handle.
    std::vector<char> buffer(sizeof(file_handle) + MAX_HANDLE_SZ);
    auto* handle = reinterpret_cast<file_handle*>(buffer.data());
    // The call reads the available room from this field, so it must be set first.
    handle->handle_bytes = MAX_HANDLE_SZ;
    int id = 0;
    if (name_to_handle_at(AT_FDCWD, path.c_str(), handle, &id, 0) == 0)
      mount.id = static_cast<std::uint64_t>(id);
  }
  return mount;
}

}  // namespace

bool same_volume(const fs::path& a, const fs::path& b) {
  const std::optional<Mount> first = mount_of(a), second = mount_of(b);
  if (!first || !second || first->device != second->device) return false;
  // The ids decide only when both are known; otherwise equal devices are enough. Two paths on one
  // device with mount ids 30 and 41 are on different volumes.
  return !first->id || !second->id || *first->id == *second->id;
}

// canonical resolves links, `.` and `..`, and fails when the path does not exist.
std::expected<fs::path, std::string> resolved_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path resolved = fs::canonical(folder, ec);
  if (ec) return std::unexpected(system_error_text(ec));
  return resolved;
}

std::expected<void, std::string> remove_tree(const fs::path& path) {
  // A bare name such as `x` has an empty parent path, which cannot be opened; it lies in the
  // working directory.
  const fs::path above = path.parent_path().empty() ? "." : path.parent_path();
  const Descriptor parent{open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  struct stat info {};
  // With no parent folder there is nothing to remove, which is a success.
  if (parent.fd == -1 || fstat(parent.fd, &info) != 0)
    return errno == ENOENT ? std::expected<void, std::string>()
                           : std::unexpected(system_error_text(errno));
  // The parent's device is passed on, so when `path` is itself a mount point its content is left
  // alone.
  if (const int code = remove_entry(parent.fd, path.filename().string(), info.st_dev); code != 0)
    return std::unexpected(system_error_text(code));
  return {};
}

std::optional<std::string> user_registry_string(const RegistryRoot& root, std::string_view subkey,
                                                std::string_view name) {
  if (root.tree.empty()) return std::nullopt;
  std::ifstream in(key_folder(root, subkey) / std::string(name), std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses keep this from being read as a function declaration. The bytes are taken
  // as they are, line ends included.
  std::string value((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !text::is_valid_utf8(value)) return std::nullopt;
  return value;
}

fs::path temp_folder() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') return tmp;
  return "/tmp";
}

namespace {

// A file that cannot be opened gives an empty string, as when a process ends between the listing
// and the read.
std::string first_line_of(const fs::path& file, char end) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line, end);
  return line;
}

}  // namespace

bool process_running(std::string_view executable_name) {
  const std::string wanted = text::ascii_lower(executable_name);
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    // /proc also holds entries such as `meminfo`; those whose names are all digits are processes.
    if (pid.empty() ||
        !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // The kernel keeps 15 bytes of the name; the first argument holds all of it.
    const std::string name = first_line_of(it->path() / "comm", '\n');
    // Arguments in cmdline are separated by NUL, so reading up to the first one gives the program
    // as it was started, often with its path.
    const std::string argument = first_line_of(it->path() / "cmdline", '\0');
    if (text::ascii_lower(name) == wanted ||
        text::ascii_lower(fs::path(argument).filename().string()) == wanted)
      return true;
  }
  return false;
}

}  // namespace penrift::platform
