#pragma once
// The Win32 + WebView2 backend: frameless windows hosting the system's WebView2 runtime.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "shell/backend.hpp"

namespace penrift::shell::win32 {

// Joins a single-threaded COM apartment on the calling (main) thread and makes the one
// WebView2 environment, whose profile lives in <Local AppData>\<app_identifier>. Fails with a
// description when the WebView2 runtime is missing or does not start.
std::expected<std::unique_ptr<ShellBackend>, std::string> create_backend(
    std::string_view app_identifier);

}  // namespace penrift::shell::win32
