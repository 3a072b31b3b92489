#pragma once
// Helpers for the Win32 layer tests. Everything goes through the wide Windows API, so names
// that the narrow API cannot carry still work.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/user_state.hpp"

namespace penrift::windows_testing {

// Whether tests may rewrite the current user's settings (registry values, the AppData known
// folder).
using testing::may_change_user_state;

// A fresh folder under the system's temporary folder, removed with everything in it. The
// suffix becomes part of its name.
class TempFolder {
 public:
  explicit TempFolder(std::wstring_view suffix = L"");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nothing, removes) a variable of the process environment for the guard's
// lifetime.
class EnvOverride {
 public:
  EnvOverride(std::wstring name, std::optional<std::wstring> value);
  ~EnvOverride();
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> previous_;
};

struct RegistryValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool operator==(const RegistryValue&) const = default;
};

RegistryValue string_value(std::wstring_view text);  // REG_SZ with its terminating NUL
RegistryValue dword_value(DWORD number);

// Values and keys under HKEY_CURRENT_USER; the helpers fail the test on errors.
void write_user_value(const std::wstring& key, const std::wstring& name,
                      const RegistryValue& value);
std::optional<RegistryValue> read_user_value(const std::wstring& key, const std::wstring& name);
void delete_user_value(const std::wstring& key, const std::wstring& name);
bool user_key_exists(const std::wstring& key);
void delete_user_tree(const std::wstring& key);  // a missing key is fine

// Every key and value below `key`, one sorted line each, for comparing whole trees.
std::string dump_user_tree(const std::wstring& key);

void write_file(const std::filesystem::path& file, std::string_view content);

// Whether something (a file, a folder, a link) is at `path`.
bool present(const std::filesystem::path& path);

// A junction from `link` to `target`. Wine cannot make one, but shows a Unix link to a folder
// as a folder with a reparse point, so there the link is made by a Unix process.
void make_junction(const std::filesystem::path& link, const std::filesystem::path& target);

// Wine cannot delete a link to a folder (Windows can): a test removes what is left of one
// with this, so that its temporary folder can go. Nothing on Windows.
void remove_unix_link(const std::filesystem::path& link);

}  // namespace penrift::windows_testing
