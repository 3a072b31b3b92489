#pragma once
// The one WebView2 environment of the program: the system's runtime, new enough for the
// private scheme, started with that scheme registered.

#include <expected>
#include <string>

#include "shell/win32/com.hpp"
#include "shell/win32/loader.hpp"

namespace penrift::shell::win32 {

// Custom schemes need this runtime or a later one.
inline constexpr wchar_t oldest_runtime[] = L"110.0.1587.40";

// Fails with a description when the runtime is missing, too old, or its version unreadable.
std::expected<void, std::string> check_runtime(const Loader& loader);

// Starts the runtime with its profile in `profile`; waits for it on the message loop.
std::expected<ComPtr<ICoreWebView2Environment>, std::string> create_environment(
    const Loader& loader, const std::wstring& profile);

}  // namespace penrift::shell::win32
