#pragma once
// The GTK 3 + WebKitGTK 4.1 backend, for Linux development and tests.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "shell/backend.hpp"

namespace penrift::shell::gtk {

// Opens the display and makes the web context whose profile lives in per-user folders named
// after `app_identifier`. Fails with a description when there is no display to open.
std::expected<std::unique_ptr<ShellBackend>, std::string> create_backend(
    std::string_view app_identifier);

}  // namespace penrift::shell::gtk
