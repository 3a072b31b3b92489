#pragma once
// The three functions of WebView2's loader. The MinGW-w64 build takes them from
// WebView2Loader.dll in the program's own folder, never from the search path; the MSVC build
// links the SDK's static loader.

#include <expected>
#include <string>

#include "shell/win32/webview2.hpp"

namespace penrift::shell::win32 {

struct Loader {
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment;
  decltype(&GetAvailableCoreWebView2BrowserVersionString) available_version;
  decltype(&CompareBrowserVersions) compare_versions;
};

inline constexpr wchar_t loader_file[] = L"WebView2Loader.dll";

// Loaded once and kept for the life of the process. Fails with a text naming the file.
std::expected<Loader, std::string> load_loader();

}  // namespace penrift::shell::win32
