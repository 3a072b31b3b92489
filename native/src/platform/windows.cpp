// The Windows implementation of the platform layer. Text crosses the Win32 API as UTF-16;
// paths are taken from the system's wide strings as they are, so nothing is lost on the way.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows_text.hpp"
#include "text/utf.hpp"

namespace penrift::platform {
namespace fs = std::filesystem;

namespace {

// Calls the Win32 API for the program's files, folders, registry values, environment, processes
// and error texts, and hands the results back as UTF-8 strings, paths, optionals or expected
// values. Nearly every file operation first passes its path through extended_length, so long paths
// work alike everywhere. Failures are picked up as Windows codes right after the failing call,
// before any cleanup can overwrite them, and become text in system_error_text or an error_code in
// windows_error. Raw handles and system buffers belong to small deleters, to the move-only
// OutputFile and FileLock, or are closed by hand on each way out.
struct LocalFreer {
  void operator()(wchar_t* p) const { LocalFree(p); }
};
// Lets a unique_ptr own an open key, so that each return after the key was opened closes it.
struct RegistryKeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using RegistryKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegistryKeyCloser>;

}  // namespace

// An unpaired surrogate does not make this fail; strict_utf8_from_wide is the variant for values
// that must survive unchanged. The cast works because wchar_t is 16 bits wide on Windows.
std::string utf8_from_wide(std::wstring_view wide) {
  return text::utf16_to_utf8_lossy(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// Strict conversion: malformed UTF-8 is an error carrying the system's text. It asks for the
// length first, then converts into a string of exactly that size.
std::expected<std::wstring, std::string> wide_from_utf8(std::string_view utf8) {
  // The system refuses a length of zero, so without this an empty string would come back as an
  // error.
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  // With an explicit input size the count includes no terminating NUL. For the two bytes of "é" it
  // is 1, and the string gets one wchar_t.
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length == 0) return std::unexpected(system_error_text(static_cast<int>(GetLastError())));
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
  return wide;
}

// Like wide_from_utf8, but without MB_ERR_INVALID_CHARS: malformed bytes become replacement
// characters, so the caller has no error to handle.
std::wstring wide_lossy(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

namespace {

// Strict: nothing when the text holds an unpaired surrogate.
std::optional<std::string> strict_utf8_from_wide(std::wstring_view wide) {
  // A zero length makes the system call fail, and 0 is read below as bad text, so the empty string
  // is answered here.
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  // WC_ERR_INVALID_CHARS turns an unpaired surrogate into a failure with length 0; without it the
  // system would put a replacement character there.
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr,
                                         0, nullptr, nullptr);
  if (length == 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

// Works on narrow and wide views alike and only shortens the view, so the result lives no longer
// than the text it was given.
template <typename View>
View without_trailing_white_space(View text) {
  // The range from '\t' to '\r' covers codes 9 to 13: tab, line feed, vertical tab, form feed and
  // carriage return. "Done.\r\n" becomes "Done.".
  while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r')))
    text.remove_suffix(1);
  return text;
}

// ShellExecuteW's small return values are partly its own SE_ERR_ codes, which are not system
// error codes; used only when the call left no last error behind.
DWORD system_code_of_shell_execute(INT_PTR result) {
  switch (result) {
    // Zero is ShellExecuteW's way of saying that memory or resources ran out; passed on as a
    // system code it would read as success.
    case 0:
      return ERROR_OUTOFMEMORY;
    // SE_ERR_NOASSOC is 31, which as a system code means a failing device, so it has to be
    // translated before a message is looked up.
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    default:  // the others (file or path not found, access denied, ...) are system codes
      return static_cast<DWORD>(result);
  }
}

// Call it directly after the failing function: any system call in between, even a CloseHandle, may
// replace the last error.
std::string last_error_text() {
  return system_error_text(static_cast<int>(GetLastError()));
}

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &raw);
  // The buffer is the caller's to free on failure too.
  const CoTaskText folder(raw);
  // Both checks are needed before the buffer is read as text; a folder the system cannot name is
  // reported as absent, without a reason.
  if (result != S_OK || folder == nullptr) return std::nullopt;
  return fs::path(std::wstring(folder.get(), std::wcslen(folder.get())));
}

}  // namespace

// The extended-length form (\\?\C:\... or \\?\UNC\server\share\...), which lifts the limit of
// 260 characters whatever the system's long-path setting: absolute, backslashes only, and no
// `.` or `..` left, since the system takes such a path as it is.
std::wstring extended_length(const fs::path& path) {
  // A path already in this form is returned untouched, so applying the function twice does no
  // harm.
  if (path.native().starts_with(L"\\\\?\\")) return path.native();
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  // If the path cannot be made absolute, the text is used as given and the following system call
  // reports the failure.
  if (ec) absolute = path;
  // Normalising has to come before the prefix, because the system no longer resolves `..` or
  // forward slashes behind it: C:/a/../b becomes C:\b here and \\?\C:\b below.
  std::wstring text = absolute.lexically_normal().make_preferred().native();
  // A network path loses its two leading backslashes to the UNC prefix: \\server\share\x becomes
  // \\?\UNC\server\share\x.
  if (text.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

std::optional<fs::path> roaming_app_data() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<fs::path> local_app_data() {
  return known_folder(FOLDERID_LocalAppData);
}

// The system does not tell the size it needs, so the buffer doubles until the path fits: 260
// characters, then 520, then 1040.
std::expected<fs::path, std::string> executable_dir() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return std::unexpected(system_error_text(static_cast<int>(GetLastError())));
    // A length equal to the buffer size means a cut-off path; only a smaller one is complete. It
    // counts no NUL.
    if (length < size) return fs::path(std::wstring(buffer.data(), length)).parent_path();
    buffer.resize(buffer.size() * 2);  // truncated: the path is longer than the buffer
  }
}

// Gives nothing for an unset variable, for a name that is not valid UTF-8 and for a value with an
// unpaired surrogate. A variable that is set but empty gives an empty string.
std::optional<std::string> env(std::string_view name) {
  auto wide_name = wide_from_utf8(name);
  if (!wide_name) return std::nullopt;
  std::vector<wchar_t> buffer;
  // With no buffer the answer counts the terminating NUL, so an empty value needs 1 and only a
  // failed lookup gives 0.
  DWORD needed = GetEnvironmentVariableW(wide_name->c_str(), nullptr, 0);
  while (needed != 0) {
    buffer.resize(needed);
    SetLastError(ERROR_SUCCESS);  // an empty value also answers 0
    const DWORD length = GetEnvironmentVariableW(wide_name->c_str(), buffer.data(), needed);
    // On success the length leaves out the NUL and is below `needed`: a value of 5 characters
    // needs 6 and returns 5. Anything not smaller is a new required size, and the loop tries again
    // with it.
    if (length < needed) {
      // The variable may have been removed since its size was asked for; the last error tells that
      // from a value that is now empty.
      if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return strict_utf8_from_wide(std::wstring_view(buffer.data(), length));
    }
    needed = length;  // it grew between the two calls
  }
  return std::nullopt;
}

namespace {

// Places the subkey below the root's own key: root key "A\B" and subkey "C" give "A\B\C". An empty
// root key must add no backslash, as a key path does not start with one.
std::string full_key(const RegistryRoot& root, std::string_view subkey) {
  return root.key.empty() ? std::string(subkey) : root.key + '\\' + std::string(subkey);
}

}  // namespace

// The path member stays empty; the registry functions here read only the key, which is taken
// relative to HKEY_CURRENT_USER.
RegistryRoot user_registry_root(std::string key) {
  return {fs::path(), std::move(key)};
}

// Creates the key if it is missing, along with the keys above it, and replaces a value of the same
// name.
std::expected<void, std::string> set_user_registry_string(const RegistryRoot& root,
                                                          std::string_view subkey,
                                                          std::string_view name,
                                                          std::string_view value) {
  // All three texts are converted before the registry is touched, so malformed UTF-8 in the value
  // does not leave a new, empty key behind.
  auto wide_key = wide_from_utf8(full_key(root, subkey));
  if (!wide_key) return std::unexpected(wide_key.error());
  auto wide_name = wide_from_utf8(name);
  if (!wide_name) return std::unexpected(wide_name.error());
  auto data = wide_from_utf8(value);
  if (!data) return std::unexpected(data.error());

  HKEY raw = nullptr;
  // Registry functions return their error code directly, so `status` is used here and not
  // GetLastError.
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, wide_key->c_str(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &raw, nullptr);
  if (status != ERROR_SUCCESS) return std::unexpected(system_error_text(static_cast<int>(status)));
  const RegistryKey opened(raw);
  // REG_SZ data is the UTF-16 text with its terminating NUL.
  const DWORD bytes = static_cast<DWORD>((data->size() + 1) * sizeof(wchar_t));
  // The size is in bytes and includes the NUL: "abc" is passed as (3 + 1) * 2 = 8.
  status = RegSetValueExW(opened.get(), wide_name->c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data->c_str()), bytes);
  if (status != ERROR_SUCCESS) return std::unexpected(system_error_text(static_cast<int>(status)));
  return {};
}

// Ownership moves from the handle to the descriptor and then to the stream. Each failure closes
// whichever owner holds it at that point, and on success the caller closes the stream with fclose,
// which closes the handle too.
std::expected<std::FILE*, std::string> open_for_reading(const fs::path& file) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened: the system refuses it.
  HANDLE handle = CreateFileW(extended_length(file).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return std::unexpected(system_error_text(static_cast<int>(GetLastError())));
  // _O_BINARY here and "rb" below keep the C runtime from translating line ends or stopping at a
  // Ctrl-Z byte.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor == -1) {
    // No descriptor took the handle over, so it still has to be closed directly.
    CloseHandle(handle);
    // The C runtime reports this failure through errno and need not set a last error, so a fixed
    // system code supplies the text.
    return std::unexpected(system_error_text(ERROR_TOO_MANY_OPEN_FILES));
  }
  std::FILE* stream = _fdopen(descriptor, "rb");
  if (stream == nullptr) {
    _close(descriptor);  // closes the handle too
    return std::unexpected(system_error_text(ERROR_TOO_MANY_OPEN_FILES));
  }
  return stream;
}

// Asks the system through the stream's handle, so the stream's position and buffer are left alone.
// The error is an errno value, not a Windows code.
std::expected<std::uint64_t, int> file_size(std::FILE* stream) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &size))
    return std::unexpected(EIO);
  return static_cast<std::uint64_t>(size.QuadPart);
}

// May return fewer bytes than asked for, so a caller that needs them all must loop; 0 means the
// offset is at or past the end, or that `into` is empty. Errors are errno values.
std::expected<std::size_t, int> read_at(std::FILE* stream, std::uint64_t offset,
                                        std::span<char> into) {
  // A read with an offset of its own on a synchronous handle; the system serialises it with
  // other reads of the same handle, each at its own offset.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  OVERLAPPED at{};
  // The offset is split into two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // ReadFile takes a 32-bit count, so one call reads at most 1 GiB; the cap is applied before the
  // cast, which would otherwise drop the upper bits of a larger size.
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
  DWORD read = 0;
  if (ReadFile(handle, into.data(), wanted, &read, &at)) return read;
  // With an explicit offset, reading at the end of the file is reported as a failure with this
  // code, not as a successful read of 0 bytes.
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  return std::unexpected(EIO);
}

namespace {

// Closes only what it is given: a unique_ptr skips null but not INVALID_HANDLE_VALUE, so a handle
// must be checked before OwnedHandle takes it.
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// Nothing is at the path: the file, or a folder on the way to it, is not there.
bool is_not_found_code(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Keeps "nothing there" apart from other failures, so a caller can treat a missing file
// differently from an unreadable one.
ReadFailure read_failure(DWORD code) {
  return {is_not_found_code(code), system_error_text(static_cast<int>(code))};
}

}  // namespace

// Returns the whole file, or a failure once it holds more than `limit` bytes; a file of exactly
// `limit` bytes is accepted.
std::expected<std::string, ReadFailure> read_small_file(const fs::path& file, std::size_t limit) {
  // Opening follows a link to what it names; only a plain file on a disk is read then.
  HANDLE raw = CreateFileW(extended_length(file).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return std::unexpected(read_failure(GetLastError()));
  const OwnedHandle handle(raw);
  BY_HANDLE_FILE_INFORMATION info{};
  // The type is checked on the open handle, so the answer concerns the very object that is read
  // afterwards, whatever happens to the path meanwhile.
  if (GetFileType(raw) != FILE_TYPE_DISK || !GetFileInformationByHandle(raw, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return std::unexpected(ReadFailure{false, "not a regular file"});
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
  // Checked before the buffer is allocated, so a huge file costs no memory.
  if (size > limit) return std::unexpected(ReadFailure{false, too_large});
  // One byte more than the limit tells a file that grew past it meanwhile.
  std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
  // For a file of 10 bytes and a limit of 100 the buffer holds 11. The first read normally brings
  // 10, the next brings 0 and ends the loop.
  std::size_t filled = 0;
  for (;;) {
    // A full buffer means the file grew after its size was taken. The buffer must grow before the
    // next read, since a read of 0 bytes would look like the end of the file.
    if (filled == bytes.size()) bytes.resize(limit + 1);
    DWORD read = 0;
    if (!ReadFile(raw, bytes.data() + filled, static_cast<DWORD>(bytes.size() - filled), &read,
                  nullptr))
      return std::unexpected(read_failure(GetLastError()));
    if (read == 0) break;
    filled += read;
    // This also keeps the resize above a real enlargement: whenever the loop goes on, `filled` is
    // at most `limit`, one below the largest buffer size.
    if (filled > limit) return std::unexpected(ReadFailure{false, too_large});
  }
  bytes.resize(filled);
  return bytes;
}

namespace {

// ERROR_SUCCESS is 0 and so gives an error_code that tests as no error, which lets the folder
// functions pass their result straight through.
std::error_code windows_error(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}

// Looks at the entry itself: a junction or a symbolic link to a folder carries the directory
// attribute too and counts as one.
bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

DWORD make_folder(const std::wstring& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
  const DWORD code = GetLastError();
  // A folder that is already there counts as made, even if another process made it a moment ago; a
  // file of that name keeps the error.
  return code == ERROR_ALREADY_EXISTS && is_folder(path) ? ERROR_SUCCESS : code;
}

// Makes the missing folders from the top down. A file where one of them belongs fails with
// ERROR_ALREADY_EXISTS, as making that folder does.
DWORD make_folders(const fs::path& folder) {
  const std::wstring path = extended_length(folder);
  // The deepest folder is tried first, so one that exists or lacks only itself needs a single
  // attempt.
  const DWORD code = make_folder(path);
  const fs::path above = folder.parent_path();
  // Only a missing parent is worth climbing for. At a root the parent equals the folder itself,
  // which ends the recursion, as an empty parent does for a relative path.
  if (code != ERROR_PATH_NOT_FOUND || above.empty() || above == folder) return code;
  // With only C:\a present, making C:\a\b\c fails, this call makes C:\a\b, and the last line then
  // makes c.
  if (const DWORD made = make_folders(above); made != ERROR_SUCCESS) return made;
  return make_folder(path);
}

}  // namespace

// Makes one level only: a missing parent is an error, whereas an existing folder is not.
std::error_code create_folder(const fs::path& folder) {
  return windows_error(make_folder(extended_length(folder)));
}

std::error_code create_folders(const fs::path& folder) {
  std::error_code ec;
  // make_folders climbs by parent_path, which for a relative path ends before it reaches the
  // folders above the current one.
  const fs::path absolute = fs::absolute(folder, ec);
  return windows_error(make_folders(ec ? folder : absolute));
}

std::error_code rename_path(const fs::path& from, const fs::path& to) {
  // With no flags an existing target is not replaced, and a file is not copied over to another
  // volume; both are failures.
  if (MoveFileExW(extended_length(from).c_str(), extended_length(to).c_str(), 0)) return {};
  return windows_error(GetLastError());
}

// False with a cleared `ec` says that no exchange took place, without reporting an error; callers
// have to look at both.
bool exchange_paths(const fs::path&, const fs::path&, std::error_code& ec) {
  ec.clear();
  return false;
}

std::expected<EntryInfo, std::error_code> entry_at(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(extended_length(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    // A missing entry is an answer, not an error: the caller gets a default EntryInfo.
    if (is_not_found_code(code)) return EntryInfo{};
    return std::unexpected(windows_error(code));
  }
  // Tested before the directory attribute, because a junction carries both and would otherwise
  // pass for an ordinary folder.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryInfo{EntryKind::link, 0};
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryInfo{EntryKind::folder, 0};
  // The size comes in two 32-bit halves: high 1 and low 5 mean 4294967301 bytes.
  return EntryInfo{EntryKind::file, (std::uintmax_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
}

// The folder is looked at first, as the C runtime's directory listing does, so that a
// missing folder and a file in its place fail with their own codes.
std::expected<std::vector<fs::path>, std::error_code> folder_entries(const fs::path& folder) {
  std::wstring path = extended_length(folder);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(windows_error(GetLastError()));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return std::unexpected(windows_error(ERROR_DIRECTORY));
  if (!path.ends_with(L'\\')) path += L'\\';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((path + L'*').c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<fs::path> entries;
  if (search == INVALID_HANDLE_VALUE) {
    // The root of an empty volume has no entry at all, not even `.`.
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return entries;
    return std::unexpected(windows_error(code));
  }
  do {
    const std::wstring_view name = found.cFileName;
    // Entries are built on the folder as the caller wrote it, so the extended prefix does not show
    // up in the results.
    if (name != L"." && name != L"..") entries.push_back(folder / found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

// The category decides how the number is read: 2 and 3 are Windows codes in the system category,
// while an errno value from the library is compared by its meaning.
bool is_not_found(const std::error_code& ec) {
  if (ec.category() == std::system_category())
    return is_not_found_code(static_cast<DWORD>(ec.value()));
  return ec == std::errc::no_such_file_or_directory;  // the C runtime's, from std::filesystem
}

// Empties an existing file at once. While it is open, others may read it but not open it for
// writing or delete it.
std::expected<OutputFile, std::string> OutputFile::create(const fs::path& file) {
  HANDLE handle = CreateFileW(extended_length(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  return OutputFile(reinterpret_cast<std::intptr_t>(handle));
}

// The source is left with -1, the mark for "owns nothing", so only one of the two objects closes
// the handle.
OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

OutputFile::~OutputFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Returns once all the data is handed over or a call fails; pieces written before a failure stay
// in the file. Empty data succeeds without a system call.
std::expected<void, std::string> OutputFile::write(std::span<const char> data) {
  while (!data.empty()) {
    // WriteFile counts in 32 bits, so 3 GiB go out in pieces of at most 1 GiB.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data.data(), piece, &written, nullptr))
      return std::unexpected(last_error_text());
    data = data.subspan(written);
  }
  return {};
}

// Reports a failed close, which the destructor ignores. To be called at most once, on an object
// that still owns its handle.
std::expected<void, std::string> OutputFile::close() {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  // Cleared before closing, so the destructor does not close the handle again even when this close
  // fails.
  handle_ = -1;
  if (!CloseHandle(handle)) return std::unexpected(last_error_text());
  return {};
}

void settle_time_zone() {}

// The security identifier of the account the process runs as, in its string form (S-1-...);
// nothing if a step fails.
std::optional<std::string> account_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  DWORD size = 0;
  // This call is meant to fail: it only fills in `size`, as the SID's length varies. If `size`
  // stays 0, the second call is skipped.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const bool read =
      size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0;
  CloseHandle(token);
  if (!read) return std::nullopt;
  wchar_t* raw = nullptr;
  // The Sid pointer leads into `buffer`, which therefore has to stay alive until the conversion is
  // done. The new string is allocated by the system and freed by LocalFreer.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &raw))
    return std::nullopt;
  const std::unique_ptr<wchar_t, LocalFreer> text(raw);
  return utf8_from_wide(text.get());
}

// Takes the arguments from the process's wide command line and ignores the narrow ones passed in,
// which cannot hold every character.
std::vector<std::string> arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (wide == nullptr) return out;
  // Starts at 1 because element 0 is the program's name.
  for (int i = 1; i < count; ++i) out.push_back(utf8_from_wide(wide[i]));
  // The array and its strings are one allocation, so a single call frees them all, and only after
  // they were copied.
  LocalFree(wide);
  return out;
}

std::expected<void, std::string> open_in_browser(const std::string& url) {
  auto wide_url = wide_from_utf8(url);
  if (!wide_url) return std::unexpected(wide_url.error());
  // Clears what an earlier call left, so a nonzero last error after the failure can be put down to
  // this one.
  SetLastError(ERROR_SUCCESS);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide_url->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a number above 32 for success; smaller values are error codes, not a
  // real handle.
  if (result > 32) return {};
  const DWORD last = GetLastError();
  const DWORD code = last != ERROR_SUCCESS ? last : system_code_of_shell_execute(result);
  return std::unexpected(system_error_text(static_cast<int>(code)));
}

// Code 5 gives "Access is denied. (os error 5)" on an English system. A code without a message
// still yields "unknown error" and its number.
std::string system_error_text(int code) {
  wchar_t* raw = nullptr;
  // The system allocates the buffer and stores its address in `raw`, hence the cast.
  // IGNORE_INSERTS leaves placeholders such as %1 alone, since there are no arguments to fill them
  // with.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreer> buffer(raw);
  const std::wstring_view message = length != 0 && buffer ? std::wstring_view(buffer.get(), length)
                                                          : std::wstring_view(L"unknown error");
  // The system's texts end in CR LF; only white space goes, the full stop stays.
  return utf8_from_wide(without_trailing_white_space(message)) + " (os error " +
         std::to_string(code) + ")";
}

// Codes of the system category are Windows error codes, as the file operations here give.
// MinGW's std::filesystem reports its failures as C runtime errno values (the generic
// category), which have no Windows message: those keep the library's text.
std::string system_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return system_error_text(ec.value());
  const std::string message = ec.message();
  return std::string(without_trailing_white_space(std::string_view(message))) + " (os error " +
         std::to_string(ec.value()) + ")";
}

// The lock belongs to the handle, so it moves along without being released in between.
FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

FileLock::~FileLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));  // releases the lock
}

// Three outcomes: a lock, an empty optional when someone else holds it, or an error for everything
// else. It does not wait, and the file is created if missing and stays after the lock is released.
std::expected<std::optional<FileLock>, std::string> try_lock_file(const fs::path& file) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so the lock does not land on the file it
  // points to.
  HANDLE handle =
      CreateFileW(extended_length(file).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return std::unexpected(system_error_text(static_cast<int>(GetLastError())));
  // Locks through two handles exclude each other in one process too.
  OVERLAPPED whole{};
  // The zeroed OVERLAPPED starts the range at offset 0, and the two MAXDWORD halves give the
  // largest length, so the range covers a file of any size, even an empty one.
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &whole)) {
    // Read before CloseHandle, which could change it.
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (code == ERROR_LOCK_VIOLATION) return std::nullopt;
    return std::unexpected(system_error_text(static_cast<int>(code)));
  }
  return FileLock(reinterpret_cast<std::intptr_t>(handle));
}

// A junction, a symbolic link and a mounted volume are all reparse points.
bool is_plain_folder(const fs::path& folder) {
  const DWORD attributes = GetFileAttributesW(extended_length(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Compares the mount points the two paths lie under, ignoring case, so a volume mounted in a
// folder differs from the drive around it. If either lookup fails the answer is false.
bool same_volume(const fs::path& a, const fs::path& b) {
  wchar_t first[MAX_PATH + 1], second[MAX_PATH + 1];
  return GetVolumePathNameW(extended_length(a).c_str(), first, MAX_PATH + 1) &&
         GetVolumePathNameW(extended_length(b).c_str(), second, MAX_PATH + 1) &&
         CompareStringOrdinal(first, -1, second, -1, TRUE) == CSTR_EQUAL;
}

std::expected<fs::path, std::string> resolved_folder(const fs::path& folder) {
  // An access of 0 is enough to ask for the name, and FILE_FLAG_BACKUP_SEMANTICS is what lets a
  // folder be opened at all. Links are followed, so the name is that of the final target.
  HANDLE handle = CreateFileW(extended_length(folder).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return std::unexpected(system_error_text(static_cast<int>(GetLastError())));
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    length = GetFinalPathNameByHandleW(handle, buffer.data(), size, FILE_NAME_NORMALIZED);
    // A failure returns 0, which also ends the loop; it is told apart after the handle is closed.
    if (length < size) break;
    buffer.resize(length);  // too small: `length` is the size it needs
  }
  const DWORD code = GetLastError();
  CloseHandle(handle);
  if (length == 0) return std::unexpected(system_error_text(static_cast<int>(code)));
  std::wstring_view path(buffer.data(), length);
  // The answer starts with \\?\; a drive path reads as usual without it.
  if (path.starts_with(L"\\\\?\\") && path.size() >= 6 && path[5] == L':') path.remove_prefix(4);
  return fs::path(std::wstring(path));
}

namespace {

// Removes the contents before the folder itself, and goes on after a failure so that as much as
// possible is removed; the result is the first error met.
DWORD remove_entry(const std::wstring& path, DWORD attributes) {
  // A read-only file cannot be deleted, nor a read-only folder removed.
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  DWORD first = ERROR_SUCCESS;
  // A reparse point is removed as it is; what it points at is never entered.
  if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        // The attributes come with the listing, so no second lookup is needed for each entry.
        const DWORD code = remove_entry(path + L"\\" + found.cFileName, found.dwFileAttributes);
        if (code != ERROR_SUCCESS && first == ERROR_SUCCESS) first = code;
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  // A link to a folder is also removed with RemoveDirectoryW, which takes away the link alone.
  const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  // When a child could not be removed, this fails as well because the folder is not empty; the
  // child's code is kept, as it names the cause.
  if (!removed && first == ERROR_SUCCESS) first = GetLastError();
  return first;
}

}  // namespace

std::expected<void, std::string> remove_tree(const fs::path& path) {
  const std::wstring extended = extended_length(path);
  const DWORD attributes = GetFileAttributesW(extended.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    // Nothing at the path is the state asked for, so it counts as success.
    if (is_not_found_code(code)) return {};
    return std::unexpected(system_error_text(static_cast<int>(code)));
  }
  if (const DWORD code = remove_entry(extended, attributes); code != ERROR_SUCCESS)
    return std::unexpected(system_error_text(static_cast<int>(code)));
  return {};
}

// Gives nothing when the value is missing, is a number or holds an unpaired surrogate; the reason
// is not reported.
std::optional<std::string> user_registry_string(const RegistryRoot& root, std::string_view subkey,
                                                std::string_view name) {
  auto wide_key = wide_from_utf8(full_key(root, subkey));
  auto wide_name = wide_from_utf8(name);
  if (!wide_key || !wide_name) return std::nullopt;
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, wide_key->c_str(), wide_name->c_str(), RRF_RT_REG_SZ, nullptr,
                   nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // One character more than the reported size. "abc" is stored in 8 bytes, which makes 8 / 2 + 1 =
  // 5 characters, cut back to 3 at the first NUL below.
  std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  // A value that outgrew the buffer since the first call fails here and is treated as absent.
  if (RegGetValueW(HKEY_CURRENT_USER, wide_key->c_str(), wide_name->c_str(), RRF_RT_REG_SZ, nullptr,
                   data.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  data.resize(std::wcslen(data.c_str()));
  return strict_utf8_from_wide(data);
}

fs::path temp_folder() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  // A length above the buffer size is the size needed, with no path written, so it takes the same
  // fallback as a failure.
  if (length == 0 || length > buffer.size()) return fs::path(L"C:\\Windows\\Temp");
  return fs::path(std::wstring(buffer.data(), length));
}

// Compares file names without folders, ignoring case, so "App.exe" matches "app.exe". False also
// covers a process list that could not be taken.
bool process_running(std::string_view executable_name) {
  auto wanted = wide_from_utf8(executable_name);
  if (!wanted) return false;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
       more = Process32NextW(snapshot, &entry))
    found = CompareStringOrdinal(entry.szExeFile, -1, wanted->c_str(), -1, TRUE) == CSTR_EQUAL;
  CloseHandle(snapshot);
  return found;
}

}  // namespace penrift::platform
