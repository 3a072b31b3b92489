#pragma once
// Switches on the CEP debug mode for the current user: PlayerDebugMode = "1" under CSXS.9 to
// CSXS.16 of `root` (normally HKEY_CURRENT_USER\Software\Adobe).

#include <expected>
#include <string>

#include "platform/platform.hpp"

namespace penrift::install {

std::expected<void, std::string> enable_debug_mode(const platform::RegistryRoot& root);

}  // namespace penrift::install
