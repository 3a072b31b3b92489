#pragma once
// Windows only: text as it crosses the Win32 API, for the platform layer and the WebView2
// backend alike. UTF-16 to and from UTF-8, paths in their long form, and the owner of text the
// system hands over in CoTaskMemAlloc memory. Implemented in windows.cpp.

#include <windows.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace penrift::platform {

struct CoTaskMemFreer {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};
using CoTaskText = std::unique_ptr<wchar_t, CoTaskMemFreer>;

// Unpaired surrogates become U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);

// Strict: text that is not valid UTF-8 is refused with the system's own error text.
std::expected<std::wstring, std::string> wide_from_utf8(std::string_view utf8);

// For the program's own texts, which are UTF-8: invalid bytes become U+FFFD.
std::wstring wide_lossy(std::string_view utf8);

// A path in the extended-length form (\\?\C:\..., \\?\UNC\server\share\...), the form every
// file-system call of the platform layer takes it in, so that no path is held to the old
// limit of 260 characters, whatever the system's long-path setting.
std::wstring extended_length(const std::filesystem::path& path);

}  // namespace penrift::platform
