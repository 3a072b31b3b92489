/*
 * Backs the Win32 tests with state they can throw away: temporary folders and environment
 * variables undone by destructors, values and trees under HKEY_CURRENT_USER, and links to folders.
 * Registry data travels as a type plus raw bytes, so a value read back can be compared with one
 * built by hand. Errors surface as gtest failures or as exceptions; a fatal assertion leaves only
 * the helper it stands in, and the calling test goes on. Links take one of two routes, chosen at
 * run time by whether kernel32 exports Wine's path conversion.
 */
#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace penrift::windows_testing {
namespace fs = std::filesystem;

// The process id keeps parallel test processes apart, the counter keeps folders within one process
// apart: the second folder of process 4120 is penrift-win-4120-1 plus the suffix.
TempFolder::TempFolder(std::wstring_view suffix) {
  static std::atomic<int> counter = 0;
  const std::wstring name = L"penrift-win-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter++) + std::wstring(suffix);
  path_ = fs::temp_directory_path() / name;
  // Process ids are reused, so an earlier run may have left a folder of this name; the test must
  // start with an empty one.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  // An exception leaving a destructor would end the process, so a folder that cannot be removed is
  // left behind silently.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

namespace {
std::optional<std::wstring> read_environment(const std::wstring& name) {
  // Without a buffer the call returns the size including the terminating NUL, so a variable set to
  // nothing gives 1 and only a failed lookup gives 0.
  const DWORD needed = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  // On success the call returns the length without the NUL: for "abc" the buffer has 4 units and
  // is cut to 3 here.
  value.resize(GetEnvironmentVariableW(name.c_str(), value.data(), needed));
  return value;
}

void set_environment(const std::wstring& name, const std::optional<std::wstring>& value) {
  // A null pointer removes the variable, while an empty string sets it to nothing.
  if (!SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr))
    throw std::runtime_error("cannot set an environment variable");
}
}  // namespace

// The old value is read through name_, so name_ must stay declared before previous_, and the read
// must come before the new value is set.
EnvOverride::EnvOverride(std::wstring name, std::optional<std::wstring> value)
    : name_(std::move(name)), previous_(read_environment(name_)) {
  set_environment(name_, value);
}

EnvOverride::~EnvOverride() {
  set_environment(name_, previous_);
}

// Stores each UTF-16 unit low byte first, as Windows keeps it: L"A" becomes 41 00, then 00 00 for
// the terminator.
RegistryValue string_value(std::wstring_view text) {
  RegistryValue value{REG_SZ, {}};
  for (wchar_t unit : text) {
    value.data.push_back(static_cast<BYTE>(unit & 0xFF));
    value.data.push_back(static_cast<BYTE>(unit >> 8));
  }
  value.data.insert(value.data.end(), {0, 0});
  return value;
}

RegistryValue dword_value(DWORD number) {
  RegistryValue value{REG_DWORD, std::vector<BYTE>(sizeof number)};
  std::memcpy(value.data.data(), &number, sizeof number);
  return value;
}

void write_user_value(const std::wstring& key, const std::wstring& name,
                      const RegistryValue& value) {
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  // A non-fatal check, so that the key is still closed when writing fails.
  EXPECT_EQ(RegSetValueExW(opened, name.c_str(), 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size())),
            ERROR_SUCCESS);
  RegCloseKey(opened);
}

std::optional<RegistryValue> read_user_value(const std::wstring& key, const std::wstring& name) {
  RegistryValue value;
  DWORD size = 0;
  // RRF_NOEXPAND and no type restriction: the bytes exactly as stored.
  const DWORD flags = RRF_RT_ANY | RRF_NOEXPAND;
  // Asks for the size only; the second call below fetches the bytes.
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), flags, &value.type, nullptr,
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  value.data.resize(size);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), flags, &value.type,
                   value.data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // The size asked for first may be an upper bound. Cutting to the count really copied keeps stray
  // zero bytes out of comparisons.
  value.data.resize(size);
  return value;
}

void delete_user_value(const std::wstring& key, const std::wstring& name) {
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str());
  EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
}

// Any failure to open the key for reading counts as absent, denied access included.
bool user_key_exists(const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
    return false;
  RegCloseKey(opened);
  return true;
}

void delete_user_tree(const std::wstring& key) {
  const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
  // The key itself may already be gone with its contents, so the result of this call is not
  // checked.
  if (status == ERROR_SUCCESS) RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

namespace {
std::string narrow(std::wstring_view wide) {
  std::string out;
  for (wchar_t unit : wide) {
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(unit));
      out += escaped;
    }
  }
  return out;
}

// Adds a line for the key, one for each value it enumerates, then recurses into the subkeys. A
// DWORD of 1 named N under K reads "K : N type 4 01 00 00 00".
void dump_key(HKEY key, const std::wstring& path, std::vector<std::string>& lines) {
  lines.push_back(narrow(path));
  wchar_t name[16384];
  std::vector<BYTE> data(65536);
  for (DWORD index = 0;; ++index) {
    // Reset on every turn, because the call overwrites both sizes with the actual lengths; a
    // longer name or value after a short one would otherwise not fit.
    DWORD name_length = 16384, type = 0, size = static_cast<DWORD>(data.size());
    if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, data.data(), &size) !=
        ERROR_SUCCESS)
      break;
    std::string line = narrow(path) + " : " + narrow(name) + " type " + std::to_string(type);
    for (DWORD i = 0; i < size; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", data[i]);
      line += hex;
    }
    lines.push_back(line);
  }
  for (DWORD index = 0;; ++index) {
    // Key names have at most 255 characters, plus the NUL.
    DWORD name_length = 256;
    if (RegEnumKeyExW(key, index, name, &name_length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) {
      lines.push_back(narrow(path + L"\\" + name) + " (unreadable)");
      continue;
    }
    dump_key(child, path + L"\\" + name, lines);
    RegCloseKey(child);
  }
}
}  // namespace

std::string dump_user_tree(const std::wstring& key) {
  HKEY opened = nullptr;
  // An existing but empty key gives its own path as a line, so it differs from a missing one.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
    return "(no key)";
  std::vector<std::string> lines;
  dump_key(opened, key, lines);
  RegCloseKey(opened);
  // Enumeration order is not guaranteed; sorting makes equal trees give equal text.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

void write_file(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write a test file");
}

bool present(const fs::path& path) {
  // Looks at the link itself and not at its target, so a link whose target is gone still counts as
  // present.
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

using UnixName = char*(CDECL*)(const wchar_t*);

// Under Wine, the Unix name of a Windows path; nothing on Windows.
std::optional<std::string> unix_name(const fs::path& path) {
  // Looked up once. Windows has no such export, so the pointer is null there.
  static const auto convert = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (convert == nullptr) return std::nullopt;
  return std::string(convert(path.c_str()));
}

// Takes the command by value because CreateProcessW may write into the buffer it is given. The
// exit code is not examined, so callers check the outcome themselves.
void run(std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &process));
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

std::wstring quoted(const std::string& text) {
  return L"\"" + fs::path(text).wstring() + L"\"";
}

// Waits up to ten seconds for `path` to be there (or gone): start.exe cannot wait for a Unix
// program, /wait or not.
void wait_until_present(const fs::path& path, bool there) {
  // Gives up silently after 1000 turns of 10 ms.
  for (int i = 0; i < 1000 && present(path) != there; ++i) Sleep(10);
}

}  // namespace

void make_junction(const fs::path& link, const fs::path& target) {
  if (const auto unix_target = unix_name(target)) {
    // The link does not exist yet, so the Unix name is taken from its parent folder and the link's
    // own name is appended.
    const std::string unix_link = *unix_name(link.parent_path()) + "/" + link.filename().string();
    run(L"start.exe /wait /unix /bin/ln -s " + quoted(*unix_target) + L" " + quoted(unix_link));
    wait_until_present(link, true);
  } else {
    // mklink is built into cmd.exe, and takes the link before the target, the reverse of ln.
    run(L"cmd.exe /c mklink /J \"" + link.wstring() + L"\" \"" + target.wstring() + L"\"");
  }
  // Neither route reports failure, so the link is verified here by its own attributes.
  const DWORD attributes = GetFileAttributesW(link.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void remove_unix_link(const fs::path& link) {
  if (const auto name = unix_name(link); name && present(link)) {
    run(L"start.exe /wait /unix /bin/rm " + quoted(*name));
    wait_until_present(link, false);
  }
}

}  // namespace penrift::windows_testing
