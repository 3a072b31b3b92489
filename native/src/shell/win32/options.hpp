#pragma once
// The environment options the program hands to WebView2, without WRL: the options object
// and the registration of a custom scheme. Every text or array they hand out is a copy in
// CoTaskMemAlloc memory, which the caller frees with CoTaskMemFree.

#include <string>
#include <vector>

#include "shell/win32/com.hpp"

namespace penrift::shell::win32 {

// A new registration of `scheme`: not secure, no authority component and no allowed origins
// until set.
ComPtr<ICoreWebView2CustomSchemeRegistration> make_scheme_registration(const std::wstring& scheme);

// New options: the runtime's defaults, compatible with the browser version of the SDK the
// program was built with, and no custom schemes until set.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

}  // namespace penrift::shell::win32
